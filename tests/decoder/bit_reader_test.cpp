#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "decoder/bit_reader.h"
#include "decoder/decoder_state.h"

namespace corvimo {
namespace {

BitReader& start(const std::vector<uint8_t>& bytes, int bit_offset = 0) {
    BitReader& r = decoder_state.reader;
    r.start(bytes.data(), int32_t(bytes.size()));
    r.skip(bit_offset);
    return r;
}

TEST(BitReader, PeekSkipAndReadFollowTheWindow) {
    std::vector<uint8_t> bytes = {0x12, 0x34, 0x56, 0x78, 0x9A};
    BitReader& r = start(bytes);
    EXPECT_EQ(r.peek(32), 0x12345678u);
    EXPECT_EQ(r.peek(12), 0x123u);
    r.skip(13);
    EXPECT_EQ(r.byte_pointer, bytes.data() + 1);
    EXPECT_EQ(r.bit_offset, 5);
    EXPECT_EQ(r.read(3), 4u);
    EXPECT_EQ(r.byte_pointer, bytes.data() + 2);
    EXPECT_EQ(r.bit_offset, 0);
}

TEST(BitReader, PeekBeyondTheWindowIsZero) {
    std::vector<uint8_t> bytes = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    BitReader& r = start(bytes, 3);
    EXPECT_EQ(r.peek(32), 0u);
    EXPECT_EQ(r.peek(29), 0x1FFFFFFFu);
}

TEST(BitReader, DeliversZeroBitsPastTheFrameAndNeverReadsThere) {
    // The frame is the first two bytes; the bytes behind it must never show.
    std::vector<uint8_t> memory = {0xAB, 0xCD, 0xFF, 0xFF, 0xFF};
    BitReader& r = decoder_state.reader;
    r.start(memory.data(), 2);
    EXPECT_EQ(r.peek(32), 0xABCD0000u);
    r.skip(12);
    EXPECT_EQ(r.read(8), 0xD0u);
    r.skip(1000);
    EXPECT_EQ(r.byte_pointer, memory.data() + 2);
    EXPECT_EQ(r.read(32), 0u);
    r.start(memory.data(), 0);
    EXPECT_EQ(r.peek(32), 0u);
}

// The window that the coefficient loop reads through gives the reader's bits and positions,
// skip for skip, on frames of every length: far from the end, within its last eight bytes, and
// past it (where the reader's skip stops at the end). Each frame is its own allocation, so that
// the address sanitizer sees any read beyond it.
TEST(BitReader, WindowFollowsTheReaderExactly) {
    std::mt19937 rng(5);
    for (int length = 0; length <= 20; ++length)
        for (int run = 0; run < 40; ++run) {
            std::vector<uint8_t> frame(static_cast<size_t>(length));
            for (auto& b : frame) b = uint8_t(rng());
            BitReader r;
            r.start(frame.data(), length);
            r.skip(int(rng() % 8));
            BitWindow w(r);
            for (int step = 0; step < 30; ++step) {
                w.refill();
                ASSERT_EQ(uint32_t(w.next() >> 51), r.peek(13)) << length << " " << step;
                const int n = 1 + int(rng() % 13);
                w.skip(n);
                r.skip(n);
                const BitReader back = w.reader();
                ASSERT_EQ(back.byte_pointer, r.byte_pointer) << length << " " << step;
                ASSERT_EQ(back.bit_offset, r.bit_offset) << length << " " << step;
            }
        }
}

TEST(BitReader, ByteAlignConsumesOnlyUpToTheBoundary) {
    std::vector<uint8_t> bytes = {0xFF, 0x00, 0x00, 0x00};
    BitReader& r = start(bytes);
    byte_align();
    EXPECT_EQ(r.byte_pointer, bytes.data());
    r.skip(3);
    byte_align();
    EXPECT_EQ(r.byte_pointer, bytes.data() + 1);
    EXPECT_EQ(r.bit_offset, 0);
}

TEST(BitReader, NextbitsBytealignedLooksPastStuffing) {
    struct Case {
        std::vector<uint8_t> bytes;
        int bit_offset;
        bool zero;
    } cases[] = {
        {{0x7F, 0x00, 0x00, 0x01, 0xB6}, 0, true},  // stuffing byte passed over
        {{0x00, 0x00, 0x01, 0xB6}, 0, true},       {{0x7F, 0x12, 0x34, 0x56}, 0, false},
        {{0x03, 0x00, 0x00, 0x01}, 5, true},  // last three bits 011
        {{0x03, 0x00, 0x10, 0x01}, 5, false},
    };
    for (const Case& c : cases) {
        start(c.bytes, c.bit_offset);
        EXPECT_EQ(nextbits_bytealigned(23) == 0, c.zero) << int(c.bytes[0]) << "/" << c.bit_offset;
    }
    std::vector<uint8_t> bytes = {0x7F, 0xAB, 0xCD, 0xEF};
    start(bytes);
    EXPECT_EQ(nextbits_bytealigned(8), 0xABu);
    EXPECT_EQ(decoder_state.reader.byte_pointer, bytes.data());  // nothing consumed
}

}  // namespace
}  // namespace corvimo
