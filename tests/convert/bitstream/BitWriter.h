// Writes syntax elements into a NAL unit for the parser tests.
#pragma once

#include <cstdint>
#include <vector>

namespace bitstream_test {

// Collects payload bits, most significant first. Call Trailing after the last element to fill the
// final byte, then Nal to get the escaped unit; Bytes gives the payload unescaped.
class BitWriter {
public:
    void U(int n, uint64_t v) {
        for (int i = n - 1; i >= 0; --i) Bit(static_cast<int>((v >> i) & 1));
    }
    // Exp-Golomb code: v + 1 in binary after as many zeros as it has bits beyond the first. For v
    // = 3, x is 100 and len 2, giving 00100; v = 0 gives a single 1.
    void Ue(uint64_t v) {
        const uint64_t x = v + 1;
        int len = 0;
        while ((x >> len) > 1) ++len;
        U(len, 0);
        U(len + 1, x);
    }
    // Maps 0, 1, -1, 2, -2 to 0, 1, 2, 3, 4.
    void Se(int64_t v) { Ue(v > 0 ? static_cast<uint64_t>(2 * v - 1) : static_cast<uint64_t>(-2 * v)); }
    void Trailing() {
        Bit(1);
        while (m_bits % 8) Bit(0);
    }
    // Header bytes, then the payload with emulation-prevention bytes inserted.
    std::vector<uint8_t> Nal(const std::vector<uint8_t>& header) const {
        std::vector<uint8_t> out(header);
        int zeros = 0;
        for (uint8_t b : m_bytes) {
            // Payload 00 00 01 becomes 00 00 03 01. Zeros in the header are not counted.
            if (zeros == 2 && b <= 3) {
                out.push_back(3);
                zeros = 0;
            }
            out.push_back(b);
            zeros = b == 0 ? zeros + 1 : 0;
        }
        return out;
    }
    const std::vector<uint8_t>& Bytes() const { return m_bytes; }

private:
    void Bit(int b) {
        if (m_bits % 8 == 0) m_bytes.push_back(0);
        if (b) m_bytes.back() |= static_cast<uint8_t>(0x80 >> (m_bits % 8));
        ++m_bits;
    }
    std::vector<uint8_t> m_bytes;
    size_t m_bits = 0;
};

}  // namespace bitstream_test
