// Every code of every table, written into a stream, decodes to its table entry.
#include <gtest/gtest.h>

#include <string>

#include "decoder/coefficients.h"
#include "decoder/decoder.h"
#include "decoder/decoder_state.h"
#include "decoder/macroblock.h"
#include "decoder/tables/code_tables.h"
#include "stream_builder.h"

namespace corvimo {
namespace {

using test::BitWriter;

std::vector<uint8_t> frame;

// Starts the reader on code followed by the given bits.
void start(const code_lists::Code& code, uint32_t after = 0, int after_bits = 0) {
    BitWriter w;
    w.put(code.bits, code.length);
    w.put(after, after_bits);
    w.put(0, 32);
    frame = w.bytes();
    decoder_state.reader.start(frame.data(), int32_t(frame.size()));
}

size_t consumed() {
    return size_t(decoder_state.reader.byte_pointer - frame.data()) * 8 +
           decoder_state.reader.bit_offset;
}

TEST(CodeTables, Mcbpc) {
    for (int type = 0; type < 2; ++type) {
        decoder_state.vop_coding_type = type;
        auto check = [](const auto& list) {
            for (const auto& c : list) {
                start(c.code);
                EXPECT_EQ(decode_mcbpc(), c.mb_type == 255 ? 255 : c.mb_type | c.cbpc << 4)
                    << c.code.bits << "/" << c.code.length;
                EXPECT_EQ(consumed(), size_t(c.code.length));
            }
        };
        if (type == 0)
            check(code_lists::MCBPC_I);
        else
            check(code_lists::MCBPC_P);
        start({0, 9});  // no code
        EXPECT_EQ(decode_mcbpc(), -1);
        EXPECT_EQ(consumed(), 0u);
    }
    decoder_state.vop_coding_type = 0;
    start({0b000000010, 9});  // below 8 in an I-VOP
    EXPECT_EQ(decode_mcbpc(), -1);
}

TEST(CodeTables, CbpyForIntraAndInter) {
    for (const auto& c : code_lists::CBPY) {
        for (int type : {3, 0}) {
            decoder_state.mb_type = type;
            start(c.code);
            EXPECT_EQ(decode_cbpy(), type == 3 ? c.intra : c.inter) << c.code.bits;
            EXPECT_EQ(consumed(), size_t(c.code.length));
        }
    }
    start({0b000001, 6});
    EXPECT_EQ(decode_cbpy(), -1);
    EXPECT_EQ(consumed(), 0u);
}

TEST(CodeTables, MotionCodes) {
    for (const auto& c : code_lists::MVD) {
        start(c.code);
        EXPECT_EQ(decode_mvd(), c.motion_code) << c.code.bits;
        EXPECT_EQ(consumed(), size_t(c.code.length));
    }
    start({0, 13});  // eleven or more zeros: not a code; 0, its 12 bits consumed
    EXPECT_EQ(decode_mvd(), 0);
    EXPECT_EQ(consumed(), 13u);
}

TEST(CodeTables, TransformCoefficients) {
    for (int intra = 0; intra < 2; ++intra) {
        const auto& list =
            intra ? std::begin(code_lists::TCOEF_INTRA) : std::begin(code_lists::TCOEF_INTER);
        const auto* end =
            intra ? std::end(code_lists::TCOEF_INTRA) : std::end(code_lists::TCOEF_INTER);
        int events = 0;
        for (const auto* c = list; c != end; ++c) {
            if (c->last < 0) continue;  // the escape, tested below
            for (uint32_t sign : {0u, 1u}) {
                start(c->code, sign, 1);
                TcoefEvent e = intra ? decode_intra_tcoef() : decode_inter_tcoef();
                EXPECT_EQ(e.last, c->last);
                EXPECT_EQ(e.run, c->run);
                EXPECT_EQ(e.level, sign ? -c->level : c->level) << c->code.bits;
                EXPECT_EQ(consumed(), size_t(c->code.length + 1));
            }
            ++events;
        }
        EXPECT_EQ(events, 102);
    }
    // Every 12-bit value of 8 and above finds an entry; below 8 none.
    for (uint32_t c = 0; c < 4096; ++c) {
        frame.assign(8, 0);
        decoder_state.reader.start(frame.data(), 8);
        const TcoefEntry* a = lookup_intra_tcoef(c);
        const TcoefEntry* b = lookup_inter_tcoef(c);
        EXPECT_EQ(a && a->length() > 0, c >= 8) << c;
        EXPECT_EQ(b && b->length() > 0, c >= 8) << c;
    }
}

// The pair table holds, for every 12 bits, the events that decoding them one at a time finds
// within those bits: the first ordinary code and its sign, and the second when the first is not
// the last and the second's code and sign end within the 12 bits too.
TEST(CodeTables, TransformCoefficientPairs) {
    for (int intra = 0; intra < 2; ++intra) {
        const auto& pairs = intra ? TCOEF_INTRA_PAIRS : TCOEF_INTER_PAIRS;
        int doubles = 0;
        for (uint32_t x = 0; x < 4096; ++x) {
            start({x, 12});
            auto decode = [&] { return intra ? decode_intra_tcoef() : decode_inter_tcoef(); };
            const TcoefEvent a = decode();
            const size_t after_a = consumed();
            const TcoefPair p = pairs[x];
            // Escapes, invalid codes and codes that run past the 12 bits have no pair entry.
            const TcoefEntry& first = (intra ? TCOEF_INTRA_TABLE : TCOEF_INTER_TABLE)[x];
            if (first.level == 0 || after_a > 12) {
                EXPECT_EQ(p.shift(), 0) << x;
                continue;
            }
            ASSERT_NE(p.shift(), 0) << x;
            EXPECT_EQ(p.step1(), a.run + 1) << x;
            EXPECT_EQ(p.level1(), a.level) << x;
            const TcoefEvent b = decode();
            const size_t after_b = consumed();
            const TcoefEntry& second =
                (intra ? TCOEF_INTRA_TABLE : TCOEF_INTER_TABLE)[(x << after_a) & 0xFFF];
            if (!a.last && second.level != 0 && after_b <= 12) {
                ++doubles;
                EXPECT_EQ(p.shift(), int(after_b)) << x;
                EXPECT_EQ(p.step2(), b.run + 1) << x;
                EXPECT_EQ(p.level2(), b.level) << x;
                EXPECT_EQ(p.last(), bool(b.last)) << x;
            } else {
                EXPECT_EQ(p.shift(), int(after_a)) << x;
                EXPECT_EQ(p.step2(), 0) << x;
                EXPECT_EQ(p.level2(), a.level) << x;
                EXPECT_EQ(p.last(), bool(a.last)) << x;
            }
        }
        EXPECT_GT(doubles, 2048) << intra;  // most 12-bit values hold two events
    }
}

}  // namespace
}  // namespace corvimo
