// Bit reader over one RBSP or NAL header, and emulation-prevention removal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zunconvert {
namespace bitstream {

class BitReader {
public:
    BitReader(const uint8_t* data, size_t length) : m_data(data), m_end(length) {}

    bool AtEnd() const { return m_pos >= m_end; }
    // More bits were read than the range holds.
    bool Overrun() const { return m_pos > m_end; }
    bool ByteAligned() const { return m_bitsLeft == 8; }

    uint32_t U1();
    // n from 0 to 32; larger n reads 32 bits and skips the rest.
    uint32_t U(int n);
    uint32_t U8();
    // Up to 32 leading zeros; values above 2^32 - 1 saturate.
    uint32_t Ue();
    int32_t Se();
    uint32_t PeekBit() const;
    bool MoreData() const { return !AtEnd(); }
    bool MoreRbspData() const { return !AtEnd() && PeekBit() == 0; }
    // more_rbsp_data as the standards define it: a 1 bit remains before the
    // final stop bit of the payload.
    bool MoreRbspDataBeforeStopBit() const;
    // Sum of bytes while each equals 255 (SEI payloadType and payloadSize).
    int EscapedNumber();
    void RbspTrailingBits();
    void SeiPayloadAlignment();
    // Skips whole bytes; cheaper than reading them bit by bit.
    void SkipBytes(size_t n);
    // Moves to the end of the range (trailing data not decoded).
    void SkipToEnd();
    size_t BytePosition() const { return m_pos; }

private:
    const uint8_t* m_data;
    size_t m_end;
    size_t m_pos = 0;
    int m_bitsLeft = 8;
};

// Copies the NAL unit after its headerBytes header into rbsp, dropping the
// emulation-prevention bytes. On entry *nalSize is the unit's length and
// *rbspSize the capacity of rbsp. Returns the bytes written, or -1.
int NalToRbsp(int headerBytes, const uint8_t* nal, int* nalSize, uint8_t* rbsp, int* rbspSize);

// NalToRbsp for a reader that needs only the first maxOut bytes of the RBSP:
// copies at most that many and checks the rest of the unit without copying it.
// The result is NalToRbsp's error (-1) wherever in the unit it lies, else the
// bytes written.
int NalToRbspHead(int headerBytes, const uint8_t* nal, int size, uint8_t* rbsp, int maxOut);

// Bytes of RBSP that a slice header read up to slice_type can need.
constexpr int kSliceTypeRbspBytes = 64;

// The RBSP of a NAL unit into rbsp (grown as needed): all of it, or with
// headOnly the first kSliceTypeRbspBytes. Its size, or -1 as NalToRbsp.
int UnitToRbsp(int headerBytes, const uint8_t* nal, int size, bool headOnly, std::vector<uint8_t>& rbsp);

}  // namespace bitstream
}  // namespace zunconvert
