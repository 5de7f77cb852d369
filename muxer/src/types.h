#pragma once

#include <cstdint>

namespace zunmuxer {

// Stream mode of one recording.
enum EncoderType {
  kEncCameraVideo = 1,        // camera H.264/H.265 only
  kEncCameraVideoAudio = 3,   // camera H.264/H.265 with AAC
  kEncI420 = 4,               // I420 encoded to H.264 only
  kEncI420Audio = 6,          // I420 encoded to H.264 with AAC
  kEncMjpeg = 7,              // MJPEG only
  kEncMjpegAudio = 8,         // MJPEG with AAC
};

// Kind of one buffer handed to the encoder or the writer.
enum MuxerDataType {
  kDataH264 = 1,
  kDataH265 = 2,
  kDataMjpeg = 3,
  kDataI420 = 4,
  kDataAudioPacket = 5,
  kDataPcm = 6,
};

// Result codes shared by the encoder and the writer.
enum MuxerResult {
  kErrLen = -2,
  kErrParam = -3,
  kErrThread = -4,
  kErrNoMem = -5,
  kErrFlushNoWriter = -10,
  kErrQueueFull = -11,
  kErrNoH264Encoder = -100,
  kErrVideoCtx = -101,
  kErrVideoOpen = -102,
  kErrVideoFrame = -105,
  kErrImageSize = -106,
  kErrImageArrays = -107,
  kErrFlushNoCtx = -108,
  kErrNoAacEncoder = -200,
  kErrAudioCtx = -201,
  kErrAudioOpen = -202,
  kErrSwrAlloc = -203,
  kErrSwrInit = -204,
  kErrAudioFrame = -205,
  kErrAudioFrameBuffer = -206,
  kErrOutputCtx = -1001,
  kErrFileOpen = -1002,
  kErrNewStream = -1003,
  kErrNoFmtCtx = -1004,
  kErrNoStream = -1005,
  kErrHeader = -1006,
  kErrNoAudioTrack = -1007,
  kErrWriteFrame = -1008,
  kErrTrailer = -1009,
  kErrNoHeader = -1010,
};

// EncoderType of a recording from the input type and the audio flag (only 1 turns audio on).
int chooseEncoderType(int inputType, int withAudio);

// MuxerDataType of a video buffer for an input type; 0 when the input type has none.
int videoDataType(int inputType);

inline bool modeHasAudio(int mode) { return mode == 3 || mode == 6 || mode == 8; }
inline bool modeEncodesVideo(int mode) { return mode == 4 || mode == 5 || mode == 6; }

}  // namespace zunmuxer
