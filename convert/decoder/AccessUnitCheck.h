// A look at an Annex-B access unit before it goes to the decoder: is it a stream at all,
// and does it carry the parameter sets a decoder needs to start.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zunconvert {

struct AccessUnitInfo {
    bool wellFormed = false;     // start codes, legal NAL headers, sane slice headers
    bool parameterSets = false;  // SPS and PPS (H.265: VPS, SPS and PPS)
    size_t streamLength = 0;     // the bytes of the stream: without a camera's frame trailer
};

// The 28-byte trailer a camera family puts after its encoded frames (magic 55 66 AA BB).
constexpr size_t kFrameTrailerSize = 28;

// hevc: H.265, else H.264.
AccessUnitInfo CheckAccessUnit(bool hevc, const uint8_t* data, size_t length);

}  // namespace zunconvert
