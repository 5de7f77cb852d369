// Payloads of the RV1126-family direct selectors, shared by the unit-6 classes, the KTN
// class and the 2007 class. Numbers are little-endian; byte 0 of every per-stream payload is the stream.
#pragma once

#include <cstdint>

namespace xu_rv1126 {

constexpr int kResolutionSize = 5;
constexpr int kCodecSize = 2;
constexpr int kStreamByteSize = 2;  // stream on/off, frame rate
constexpr int kBpsSize = 8;
constexpr int kGopSize = 3;
constexpr int kProfileSize = 3;
constexpr int kFwVersionSize = 22;  // bytes read, and the text field written
constexpr int kBlockSize = 32;      // data block, identification text
constexpr int kAddInfoSize = 28;    // frame trailer
constexpr int kStreamCount = 3;

// Direct selectors of the KTN unit, which the 2007-generation units keep (the unit-6
// classes have their own numbers).
constexpr uint8_t kSelIdentification = 0x0A;
constexpr uint8_t kSelFwVersion = 0x0B;
constexpr uint8_t kSelCodec = 0x0C;
constexpr uint8_t kSelEncodeProfile = 0x0D;
constexpr uint8_t kSelResolution = 0x0E;
constexpr uint8_t kSelStreamOn = 0x0F;
constexpr uint8_t kSelBps = 0x10;
constexpr uint8_t kSelFps = 0x11;
constexpr uint8_t kSelGop = 0x12;
constexpr uint8_t kSelDataBlock = 0x14;
constexpr uint8_t kSelAddInfo = 0x15;

// [stream, width lo, width hi, height lo, height hi]
void EncodeResolution(uint8_t out[kResolutionSize], int width, int height, int stream);
// [stream, 7 for H.265 (media type 4), 5 for any other]
void EncodeCodec(uint8_t out[kCodecSize], int mediaType, int stream);
// [stream, value]
void EncodeStreamByte(uint8_t out[kStreamByteSize], int value, int stream);
// [stream, 0, 0, 0, bps as 4 bytes]
void EncodeBps(uint8_t out[kBpsSize], int bps, int stream);
// [stream, gop lo, gop hi]
void EncodeGop(uint8_t out[kGopSize], int gop, int stream);
// [stream, a, b]
void EncodeProfile(uint8_t out[kProfileSize], int stream, int a, int b);

// Orientation byte: bit 0 mirror, bit 1 flip.
inline uint8_t WithFlip(uint8_t old, bool flip) { return static_cast<uint8_t>((old & 1) | (flip ? 2 : 0)); }
inline uint8_t WithMirror(uint8_t old, bool mirror) { return static_cast<uint8_t>((old & 2) | (mirror ? 1 : 0)); }
inline bool FlipOf(uint8_t b) { return (b & 2) != 0; }
inline bool MirrorOf(uint8_t b) { return (b & 1) != 0; }

// "%d.%d.%d.%d.%d.%d" of (b4*256+b5, b6, b7, b1, b2, b3), cut to 21 characters and
// terminated, written into the first kFwVersionSize bytes of out (the rest zero).
void FormatFwVersion(const uint8_t raw[kFwVersionSize], char out[kFwVersionSize]);

// Whether the identification text in the first kBlockSize bytes of block (ending at its
// first zero byte, or after kBlockSize bytes) contains needle.
bool IdentificationContains(const uint8_t block[kBlockSize], const char* needle);

}  // namespace xu_rv1126
