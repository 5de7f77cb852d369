// Test pictures of the virtual cameras, encoded once per format and size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace oskora::platform::video::virt {

struct FrameLoop {
  std::vector<std::vector<uint8_t>> frames;  // replayed in order
  std::vector<bool> key;                     // frames that start a group of pictures
};

// What a family camera's controls do to its picture. The defaults leave it as drawn.
struct Look {
  int brightness = 0;   // added to luma, -64..64
  int contrast = 50;    // luma spread around mid grey, 50 = as drawn
  int saturation = 64;  // chroma spread, 64 = as drawn
  int hue = 0;          // chroma rotation in degrees
  int gamma = 100;      // luma curve exponent 100 / gamma
  int zoom = 100;       // the middle 100 / zoom of the picture, enlarged
  bool mirror = false;  // left and right swapped
  bool flip = false;    // top and bottom swapped
  bool privacy = false; // black
  bool operator<(const Look& o) const;
  bool operator==(const Look& o) const { return !(*this < o) && !(o < *this); }
};

// Loop length of encoded formats; its first frame is the only key frame.
constexpr int kEncodedLoopLength = 15;
constexpr int kRawLoopLength = 6;

// The shared loop of that V4L2 FOURCC (MJPG, H264, HEVC, YUYV, NV12, NV21), size and look,
// made at its first use. nullptr for another FOURCC, an odd or oversized size, or
// when encoding failed.
// A look other than the default makes a loop of its own; only the few latest are kept.
// A caller that gives stopped is let go once it holds, between two frames of the loop it
// builds or while it waits for another caller's: then nullptr, and an abandoned loop is
// built afresh at its next use.
std::shared_ptr<const FrameLoop> GetFrameLoop(uint32_t fourcc, int width, int height, const Look& look = Look(),
                                              const std::function<bool()>& stopped = {});
bool IsRawFourcc(uint32_t fourcc);
// Bytes of one raw frame; 0 for an encoded FOURCC.
size_t RawFrameSize(uint32_t fourcc, int width, int height);
// Writes counter as 32 blocks of 8 × 8 luma pixels (bright = 1, most significant bit
// first) into the top left corner of a raw frame.
void StampCounter(uint32_t fourcc, int width, int height, uint8_t* frame, uint32_t counter);
// Reads it back; false when the blocks are not clearly bright or dark.
bool ReadCounter(uint32_t fourcc, int width, int height, const uint8_t* frame, size_t length, uint32_t* counter);

}  // namespace oskora::platform::video::virt
