/*
 * Reads bit fields and Exp-Golomb codes from a byte buffer, most significant bit first, and strips
 * emulation prevention bytes from NAL units. The reader's state is m_pos and m_bitsLeft, which
 * runs from 8 for an untouched byte down to 1. Past m_end, reads give zero bits while the position
 * still advances, so parsing goes on without touching memory beyond the buffer. UnitToRbsp sizes
 * the output and chooses between the full and the head-only conversion.
 */
#include "BitReader.h"

#include <algorithm>
#include <cstring>

#include <cstdio>

namespace zunconvert {
namespace bitstream {

uint32_t BitReader::U1() {
    uint32_t bit = 0;
    if (m_pos < m_end) bit = (m_data[m_pos] >> (m_bitsLeft - 1)) & 1u;
    if (--m_bitsLeft == 0) {
        ++m_pos;
        m_bitsLeft = 8;
    }
    return bit;
}

uint32_t BitReader::U(int n) {
    uint32_t v = 0;
    // Only the last 32 bits fit the result: U(40) reads and drops 8 bits first.
    if (n > 32) {
        for (int i = 32; i < n; ++i) U1();
        n = 32;
    }
    for (int i = 0; i < n; ++i) v = (v << 1) | U1();
    return v;
}

uint32_t BitReader::U8() {
    if (m_bitsLeft == 8 && m_pos < m_end) return m_data[m_pos++];
    return U(8);
}

uint32_t BitReader::Ue() {
    int zeros = 0;
    while (zeros < 32 && !AtEnd() && U1() == 0) ++zeros;
    // The value is 2^zeros - 1 plus the suffix: 00101 has two zeros and suffix 01, giving 3 + 1 =
    // 4. The 64-bit sum cannot wrap before the clamp.
    const uint64_t value = static_cast<uint64_t>(U(zeros)) + ((uint64_t{1} << zeros) - 1);
    return value > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(value);
}

int32_t BitReader::Se() {
    const uint64_t k = Ue();
    // Odd codes are positive and even ones negative: 1, 2, 3, 4 become 1, -1, 2, -2. The 64-bit k
    // keeps k + 1 from wrapping at the largest code.
    const int64_t v = (k & 1) ? static_cast<int64_t>((k + 1) / 2) : -static_cast<int64_t>(k / 2);
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

uint32_t BitReader::PeekBit() const {
    if (m_pos >= m_end) return 0;
    return (m_data[m_pos] >> (m_bitsLeft - 1)) & 1u;
}

int BitReader::EscapedNumber() {
    int64_t sum = 0;
    for (;;) {
        const uint32_t b = U8();
        sum += b;
        // A byte of 255 means that more follows: 255, 255, 7 give 517. The limit on sum leaves
        // room for one more byte within an int.
        if (b != 255 || Overrun() || sum > INT32_MAX - 255) break;
    }
    return static_cast<int>(sum > INT32_MAX ? INT32_MAX : sum);
}

void BitReader::RbspTrailingBits() {
    U1();
    while (!ByteAligned()) U1();
}

void BitReader::SeiPayloadAlignment() {
    if (ByteAligned()) return;
    if (U1() == 0) std::fprintf(stderr, "WARNING: bit_equal_to_one is 0!!!!\n");
    while (!ByteAligned()) {
        if (U1() == 1) std::fprintf(stderr, "WARNING: bit_equal_to_zero is 1!!!!\n");
    }
}

bool BitReader::MoreRbspDataBeforeStopBit() const {
    if (AtEnd()) return false;
    size_t last = m_end;
    while (last > m_pos && m_data[last - 1] == 0) --last;
    if (last == m_pos) return false;
    // The lowest set bit of the last nonzero byte is the stop bit; b is nonzero, so the search
    // ends. With m_bitsLeft 4 the next bit has index 3: a stop bit there leaves no data, one at
    // index 0 leaves three bits.
    const uint8_t b = m_data[last - 1];
    int stopBit = 0;  // bit index from the least significant end
    while (((b >> stopBit) & 1) == 0) ++stopBit;
    if (last - 1 > m_pos) return true;
    // The stop bit is in the current byte: data remains if it is not the next bit.
    return stopBit < m_bitsLeft - 1;
}

void BitReader::SkipBytes(size_t n) {
    // On a byte boundary this is a plain jump that may land past m_end, where reads give zeros.
    if (m_bitsLeft == 8) {
        m_pos += n;
        return;
    }
    for (size_t i = 0; i < n && !Overrun(); ++i) U(8);
}

void BitReader::SkipToEnd() {
    // A position already past the end is kept rather than pulled back, so reading too far stays
    // detectable.
    if (m_pos < m_end) {
        m_pos = m_end;
        m_bitsLeft = 8;
    }
}

// Drops each 03 that follows two zeros: 00 00 03 01 becomes 00 00 01. Two zeros followed by a byte
// below 03, or by 03 and a byte above 03, give -1, as does a full output. The sizes go in as input
// length and capacity and come out as bytes consumed and written; on failure they are unchanged.
int NalToRbsp(int headerBytes, const uint8_t* nal, int* nalSize, uint8_t* rbsp, int* rbspSize) {
    if (!nal || !nalSize || !rbsp || !rbspSize || headerBytes < 0) return -1;
    const int size = *nalSize;
    const int capacity = *rbspSize;
    int zeros = 0;
    int out = 0;
    int i = headerBytes;
    for (; i < size; ++i) {
        const uint8_t b = nal[i];
        if (zeros == 2) {
            if (b < 3) return -1;
            if (b == 3) {
                if (i + 1 >= size) {
                    ++i;  // a final 03 of a cabac_zero_word is dropped
                    break;
                }
                if (nal[i + 1] > 3) return -1;
                zeros = 0;
                continue;
            }
        }
        if (out >= capacity) return -1;
        rbsp[out++] = b;
        zeros = b == 0 ? zeros + 1 : 0;
    }
    *nalSize = i;
    *rbspSize = out;
    return out;
}

// Writes at most maxOut bytes but checks the whole unit, so a malformed sequence behind the head
// still gives -1.
int NalToRbspHead(int headerBytes, const uint8_t* nal, int size, uint8_t* rbsp, int maxOut) {
    if (!nal || !rbsp || headerBytes < 0 || maxOut < 0) return -1;
    int zeros = 0;
    int out = 0;
    int i = headerBytes;
    for (; i < size && out < maxOut; ++i) {
        const uint8_t b = nal[i];
        if (zeros == 2) {
            if (b < 3) return -1;
            if (b == 3) {
                if (i + 1 >= size) return out;
                if (nal[i + 1] > 3) return -1;
                zeros = 0;
                continue;
            }
        }
        rbsp[out++] = b;
        zeros = b == 0 ? zeros + 1 : 0;
    }
    // The rest: only bytes after two zeros can be wrong, so hop from zero to zero.
    while (i < size) {
        // The zero count carries over from the copying loop, so a sequence that straddles the cut
        // is still checked.
        if (zeros == 0) {
            const void* z = std::memchr(nal + i, 0, static_cast<size_t>(size - i));
            if (!z) break;
            i = static_cast<int>(static_cast<const uint8_t*>(z) - nal) + 1;
            zeros = 1;
            continue;
        }
        const uint8_t b = nal[i];
        if (zeros == 1) {
            zeros = b == 0 ? 2 : 0;
            ++i;
            continue;
        }
        if (b < 3) return -1;
        if (b == 3) {
            if (i + 1 >= size) break;
            if (nal[i + 1] > 3) return -1;
        }
        zeros = 0;
        ++i;
    }
    return out;
}

int UnitToRbsp(int headerBytes, const uint8_t* nal, int size, bool headOnly, std::vector<uint8_t>& rbsp) {
    const int capacity = headOnly ? std::min(size, kSliceTypeRbspBytes) : size;
    if (capacity < 1) return -1;
    // The vector grows but never shrinks, so it can be reused across units; the return value, not
    // its size, tells how many bytes are valid.
    if (rbsp.size() < static_cast<size_t>(capacity)) rbsp.resize(static_cast<size_t>(capacity));
    if (headOnly) return NalToRbspHead(headerBytes, nal, size, rbsp.data(), capacity);
    int nalSize = size, rbspSize = capacity;
    return NalToRbsp(headerBytes, nal, &nalSize, rbsp.data(), &rbspSize) < 0 ? -1 : rbspSize;
}

}  // namespace bitstream
}  // namespace zunconvert
