/*
 * Checks PCM formats and joins the two kinds of device, ALSA's and the virtual ones, behind one
 * list and one open call.
 */
#include "oskora/platform/audio.h"

#include "alsa_backend.h"
#include "virtual_microphone.h"

namespace oskora::platform::audio {

bool IsSupportedFormat(const PcmFormat& f) {
  const bool bitsOk = f.bitsPerSample == 8 || f.bitsPerSample == 16 || f.bitsPerSample == 24 || f.bitsPerSample == 32;
  return bitsOk && f.channels >= 1 && f.channels <= 32 && f.sampleRate >= 1 && f.sampleRate <= 768000;
}

bool ListDevices(std::vector<DeviceInfo>* out) {
  if (!out) return false;
  out->clear();
  const bool ok = ListAlsaDevices(out);
  // Runs even if the ALSA listing failed, so out can hold entries when the result is false.
  ListVirtualMicrophones(out);
  return ok;
}

std::unique_ptr<CaptureDevice> OpenDevice(const std::string& id) {
  if (auto dev = OpenVirtualMicrophone(id)) return dev;
  return OpenAlsaDevice(id);
}

}  // namespace oskora::platform::audio
