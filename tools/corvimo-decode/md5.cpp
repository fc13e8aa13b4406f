/*
 * Computes MD5 digests piece by piece. Input gathers in a 64-byte buffer, and each full buffer is
 * mixed into the four state words, so the way the input is cut up does not change the result. The
 * digest pads through the same update path, which alters the state, so it is asked for once, after
 * the last input.
 */
#include "tools/corvimo-decode/md5.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace corvimo {

namespace {

constexpr int SHIFTS[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                            5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                            4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                            6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

struct Constants {
    // The whole part of |sin(i + 1)| times 2^32: i = 0 gives 0xd76aa478.
    uint32_t k[64];
    Constants() {
        for (int i = 0; i < 64; ++i)
            k[i] = uint32_t(std::floor(std::fabs(std::sin(double(i + 1))) * 4294967296.0));
    }
};

const Constants& constants() {
    static const Constants c;
    return c;
}

}  // namespace

Md5::Md5() : h_{0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476} {}

void Md5::block(const uint8_t* p) {
    uint32_t m[16];
    // Low byte first on any machine: 01 02 03 04 becomes 0x04030201.
    for (int i = 0; i < 16; ++i)
        m[i] = uint32_t(p[4 * i]) | uint32_t(p[4 * i + 1]) << 8 | uint32_t(p[4 * i + 2]) << 16 |
               uint32_t(p[4 * i + 3]) << 24;
    uint32_t a = h_[0], b = h_[1], c = h_[2], d = h_[3];
    for (int i = 0; i < 64; ++i) {
        uint32_t f;
        int g;
        if (i < 16) {
            f = (b & c) | (~b & d);
            g = i;
        } else if (i < 32) {
            f = (d & b) | (~d & c);
            g = (5 * i + 1) % 16;
        } else if (i < 48) {
            f = b ^ c ^ d;
            g = (3 * i + 5) % 16;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) % 16;
        }
        // Uses the old a, so it must precede the shift of the four words; sums wrap modulo 2^32.
        f += a + constants().k[i] + m[g];
        a = d;
        d = c;
        c = b;
        b += std::rotl(f, SHIFTS[i]);
    }
    h_[0] += a;
    h_[1] += b;
    h_[2] += c;
    h_[3] += d;
}

void Md5::update(const uint8_t* data, size_t size) {
    // Read before length_ grows. With 60 bytes held, 10 more fill the last 4 places, run block,
    // and leave 6.
    size_t used = size_t(length_ % 64);
    length_ += size;
    while (size > 0) {
        size_t n = std::min(size, 64 - used);
        std::memcpy(buffer_ + used, data, n);
        used += n;
        data += n;
        size -= n;
        if (used == 64) {
            block(buffer_);
            used = 0;
        }
    }
}

std::string Md5::hex_digest() {
    // Saved first, because the padding below also adds to length_.
    uint64_t bits = length_ * 8;
    uint8_t pad[72] = {0x80};
    size_t used = size_t(length_ % 64);
    // Leaves 8 bytes of a block for the length: 55 used bytes take 1 of padding, 56 take 64.
    size_t n = used < 56 ? 56 - used : 120 - used;
    update(pad, n);
    uint8_t len[8];
    for (int i = 0; i < 8; ++i) len[i] = uint8_t(bits >> (8 * i));
    update(len, 8);
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (uint32_t h : h_)
        for (int i = 0; i < 4; ++i) {
            uint8_t byte = uint8_t(h >> (8 * i));
            out += digits[byte >> 4];
            out += digits[byte & 15];
        }
    return out;
}

}  // namespace corvimo
