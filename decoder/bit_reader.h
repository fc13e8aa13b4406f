#pragma once
// The cursor over one compressed frame. Bits are consumed most significant bit first. The reader
// is bounded by the frame's length: past the last byte it delivers zero bits and never reads
// memory beyond the frame.
#include <cstdint>

namespace corvimo {

struct BitReader {
    const uint8_t* byte_pointer = nullptr;   // byte that holds the next unread bit
    int32_t bit_offset = 0;                  // bits of that byte already consumed, 0..7
    const uint8_t* end = nullptr;            // one past the frame's last byte

    void start(const uint8_t* bitstream, int32_t length) {
        byte_pointer = bitstream;
        bit_offset = 0;
        end = bitstream + (length > 0 ? length : 0);
    }

    // The four bytes at byte_pointer, the first most significant; bytes past the end are 0.
    uint32_t window() const {
        if (end - byte_pointer >= 4) {
            return uint32_t(byte_pointer[0]) << 24 | uint32_t(byte_pointer[1]) << 16 |
                   uint32_t(byte_pointer[2]) << 8 | uint32_t(byte_pointer[3]);
        }
        uint32_t w = 0;
        for (int i = 0; i < 4; ++i) w = w << 8 | (byte_pointer + i < end ? byte_pointer[i] : 0u);
        return w;
    }

    // The next n bits (1 <= n <= 32), without consuming them; 0 when n exceeds the
    // 32 - bit_offset bits of the window.
    uint32_t peek(int n) const {
        int shift = 32 - bit_offset - n;
        if (shift < 0 || n <= 0) return 0;
        uint32_t w = window() & (0xFFFFFFFFu >> bit_offset);
        return shift >= 32 ? 0 : w >> shift;
    }

    void skip(int n) {
        int32_t total = bit_offset + n;
        int32_t advance = total >> 3;
        if (advance > end - byte_pointer) {
            byte_pointer = end;
            bit_offset = 0;
            return;
        }
        byte_pointer += advance;
        bit_offset = total & 7;
    }

    uint32_t read(int n) {
        uint32_t v = peek(n);
        skip(n);
        return v;
    }
};

// Moves the decoder's reader to the next byte boundary (nothing when it is on one).
void byte_align();
// The n bits that follow the alignment stuffing, consuming nothing.
uint32_t nextbits_bytealigned(int n);
// Whether the bits up to the next byte boundary are the standard's stuffing (a 0, then ones);
// true on a byte boundary.
bool stuffing_follows();
// Consumes the stuffing that nextbits_bytealigned passes over.
void skip_stuffing();

} // namespace corvimo
