// Test pictures of the virtual cameras, encoded once per format and size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace oskora::platform::video::virt {

struct FrameLoop {
  std::vector<std::vector<uint8_t>> frames;  // replayed in order
  std::vector<bool> key;                     // frames that start a group of pictures
};

// Loop length of encoded formats; its first frame is the only key frame.
constexpr int kEncodedLoopLength = 15;
constexpr int kRawLoopLength = 6;

// The shared loop of that V4L2 FOURCC (MJPG, H264, HEVC, YUYV, NV12, NV21) and size,
// made at its first use. nullptr for another FOURCC, an odd or oversized size, or
// when encoding failed.
std::shared_ptr<const FrameLoop> GetFrameLoop(uint32_t fourcc, int width, int height);
bool IsRawFourcc(uint32_t fourcc);
// Bytes of one raw frame; 0 for an encoded FOURCC.
size_t RawFrameSize(uint32_t fourcc, int width, int height);
// Writes counter as 32 blocks of 8 × 8 luma pixels (bright = 1, most significant bit
// first) into the top left corner of a raw frame.
void StampCounter(uint32_t fourcc, int width, int height, uint8_t* frame, uint32_t counter);
// Reads it back; false when the blocks are not clearly bright or dark.
bool ReadCounter(uint32_t fourcc, int width, int height, const uint8_t* frame, size_t length, uint32_t* counter);

}  // namespace oskora::platform::video::virt
