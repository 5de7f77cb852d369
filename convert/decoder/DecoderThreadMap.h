// The process-wide map of decode threads (handle text -> CDecoderThread) and the
// asynchronous callback, as the synchronous release functions reach them.
#pragma once

namespace zunconvert {

// Takes the handle's decode thread out of the map and ends it. Outside a decode
// callback this waits for the worker; inside one it only asks for the stop and
// the thread frees itself once its worker has left.
void ReleaseDecoderThread(const char* handle);
// The same for every decode thread. Outside a decode callback it also waits for
// the threads released from inside callbacks earlier.
void ReleaseAllDecoderThreads();
void ClearAsynDecodeCallback();

}  // namespace zunconvert
