/*
 * Writes MPEG-4 video headers bit by bit, lets the decoder's header readers parse them and checks
 * the fields and the reader position they leave behind. Everything goes through the global
 * decoder_state: start() points its reader at the bytes, read_vol_header() fills in the layer's
 * fields, and read_vop_header() relies on some of those to know how wide or present its own fields
 * are. Tests that skip the VOL therefore set these fields by hand. Features that end the process
 * are run in death tests, so the exit happens in a child process.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "decoder/decoder.h"
#include "decoder/decoder_exit.h"
#include "decoder/decoder_state.h"
#include "decoder/headers.h"
#include "decoder/vol_fields.h"
#include "stream_builder.h"

namespace corvimo {
namespace {

using test::BitWriter;
using test::VolFields;
using test::VopFields;

// Lives outside the tests because the reader keeps pointing into these bytes after start()
// returns.
std::vector<uint8_t> frame;

// Replaces the bytes and restarts the reader on them. The other fields of decoder_state keep their
// values from earlier reads, so a test sets those it depends on.
void start(const BitWriter& w) {
    frame = w.bytes();
    decoder_state.reader.start(frame.data(), int32_t(frame.size()));
}

TEST(Headers, TimeIncrementWidth) {
    // Each pair is a resolution and the bits needed for increments 0 to resolution - 1, at least
    // one. 16 needs 4 bits, as its largest increment is 15; 17 has to hold 16 and needs 5.
    const int cases[][2] = {{0, 1},  {1, 1},  {2, 1},      {15, 4},    {16, 4},
                            {17, 5}, {25, 5}, {30000, 15}, {65535, 16}};
    for (const auto& c : cases) EXPECT_EQ(time_increment_width(c[0]), c[1]) << c[0];
}

TEST(Headers, FrameWithoutVoStartCodeHasNoVolHeader) {
    BitWriter w;
    put_vop(w, VopFields{});
    start(w);
    // On failure the reader stands at the first byte, so the same frame can still be read as a
    // bare VOP.
    EXPECT_EQ(read_vol_header(), 0);
    EXPECT_EQ(decoder_state.reader.byte_pointer, frame.data());
}

TEST(Headers, VolFieldsAreStored) {
    for (int verid : {0, 2}) {
        BitWriter w;
        VolFields f;
        f.verid = verid;
        // At this resolution the fixed time increment takes 15 bits. Width and height come after
        // it, so a wrong width would spoil them too.
        f.resolution = 30000;
        f.fixed_vop_rate = 1;
        f.width = 352;
        f.height = 288;
        put_vol(w, f);
        // Counted in bits, since a VOL need not end on a byte boundary.
        size_t vol_bits = w.size();
        start(w);
        ASSERT_EQ(read_vol_header(), 1);
        const DecoderState& s = decoder_state;
        // A VOL written with verid 0 is expected to be stored as version 1.
        EXPECT_EQ(s.video_object_layer_verid, verid ? verid : 1);
        EXPECT_EQ(s.vop_time_increment_resolution, 30000);
        EXPECT_EQ(s.fixed_vop_time_increment, 1);
        EXPECT_EQ(s.video_object_layer_width, 352);
        EXPECT_EQ(s.video_object_layer_height, 288);
        EXPECT_EQ(s.quant_precision, 5);
        EXPECT_EQ(s.bits_per_pixel, 8);
        EXPECT_EQ(s.resync_marker_disable, 1);
        // The reader stops right after the scalability bit: verid 2 read 2-bit sprite_enable
        // and quarter_sample.
        size_t read_bits = size_t(s.reader.byte_pointer - frame.data()) * 8 + s.reader.bit_offset;
        EXPECT_EQ(read_bits, vol_bits);
    }
}

// The standard's fields that the subset leaves out are read in their places: the header ends
// right after the scalability bit whatever they hold.
TEST(Headers, FieldsBeyondTheSubsetAreRead) {
    const struct {
        const char* name;
        VolFields vol;
    } cases[] = {
        {"pixel aspect ratio", VolFields{.par = 1}},
        {"vbv parameters", VolFields{.vbv = 1}},
        {"gmc sprite", VolFields{.verid = 2, .sprite_enable = 2}},
        {"short intra matrix", VolFields{.quant_type = 1, .intra_matrix = 3}},
        {"full intra matrix", VolFields{.quant_type = 1, .intra_matrix = 64}},
        {"complexity estimation",
         VolFields{.complexity_estimation_disable = 0, .estimation_method = 1}},
        {"newpred", VolFields{.verid = 2, .newpred = 1}},
        {"reduced resolution", VolFields{.verid = 2, .reduced_resolution = 1}},
    };
    for (const auto& c : cases) {
        BitWriter w;
        put_vol(w, c.vol);
        const size_t vol_bits = w.size();
        start(w);
        ASSERT_EQ(read_vol_header(), 1) << c.name;
        const DecoderState& s = decoder_state;
        // Whole bytes passed, times 8, plus the bits used of the current byte: 3 bytes and an
        // offset of 5 make bit 29.
        size_t read_bits = size_t(s.reader.byte_pointer - frame.data()) * 8 + s.reader.bit_offset;
        EXPECT_EQ(read_bits, vol_bits) << c.name;
        // No case sets the width, so 176 is the default of VolFields. It follows the aspect ratio
        // and vbv fields in the stream and would come out wrong if one of those were miscounted.
        EXPECT_EQ(s.video_object_layer_width, 176) << c.name;
        // The state is shared by all cases, so the reduced resolution case also shows that
        // newpred_enable goes back to 0 after the newpred case.
        EXPECT_EQ(s.newpred_enable, c.vol.newpred) << c.name;
        EXPECT_EQ(s.reduced_resolution_vop_enable, c.vol.reduced_resolution) << c.name;
    }
    // A reference to the global state, so it shows the result of each later read without being
    // taken again.
    const DecoderState& s = decoder_state;
    BitWriter w;
    put_vol(w, VolFields{.par = 1});
    start(w);
    read_vol_header();
    EXPECT_EQ(s.par_width, 11);
    EXPECT_EQ(s.par_height, 13);
    w = BitWriter{};
    put_vol(w, VolFields{.quant_type = 1, .intra_matrix = 3});
    start(w);
    read_vol_header();
    // 8, 9, 10 in zigzag order, the last value repeated to the end.
    EXPECT_EQ(s.intra_quant_mat[0], 8);
    // The zigzag scan starts at raster positions 0, 1 and 8, so the second value lands at 1 and
    // the third at 8.
    EXPECT_EQ(s.intra_quant_mat[1], 9);
    EXPECT_EQ(s.intra_quant_mat[8], 10);
    EXPECT_EQ(s.intra_quant_mat[63], 10);
    EXPECT_EQ(0, std::memcmp(s.nonintra_quant_mat, DEFAULT_NONINTRA_QUANT_MAT, 64));
    // Without a loaded matrix, or with a list that ends at once, the default is in use.
    for (int matrix : {0, -1}) {
        // The header read before this loop left 8, 9, 10 in the matrix, so the default has to be
        // put back and not merely left alone.
        w = BitWriter{};
        put_vol(w, VolFields{.quant_type = 1, .intra_matrix = matrix});
        start(w);
        read_vol_header();
        // The flag tells that the stream announced a matrix, not that its values are used: with -1
        // it is 1 although the default applies.
        EXPECT_EQ(s.load_intra_quant_mat, matrix ? 1 : 0);
        EXPECT_EQ(0, std::memcmp(s.intra_quant_mat, DEFAULT_INTRA_QUANT_MAT, 64)) << matrix;
        EXPECT_EQ(s.intra_quant_mat[1], 17);
        EXPECT_EQ(s.intra_quant_mat[63], 45);
        EXPECT_EQ(s.nonintra_quant_mat[63], 33);
    }
}

// A VOL without its own identifier follows the syntax version of the visual object before it.
TEST(Headers, VolTakesTheVisualObjectsVersion) {
    DecoderParams p{176, 144, 0, OUTPUT_RGB565};
    decoder_call(nullptr, OP_INIT, &p);
    for (int version : {1, 2}) {
        BitWriter w;
        w.put(0x1B5, 32);  // visual object: identifier with the version, priority 1, video
        w.put(1, 1);
        w.put(uint32_t(version), 4);
        w.code("001"
               "0001"
               "0");
        // The fields after the start code take 1 + 4 + 3 + 4 + 1 = 13 bits, and the next start
        // code has to begin on a byte boundary.
        w.stuffing();
        put_vol(w, VolFields{.vo_verid = version, .newpred = version > 1});
        start(w);
        ASSERT_EQ(read_vol_header(), 1);
        const DecoderState& s = decoder_state;
        EXPECT_EQ(s.video_object_layer_verid, version);
        EXPECT_EQ(s.newpred_enable, version > 1 ? 1 : 0);
        size_t read_bits = size_t(s.reader.byte_pointer - frame.data()) * 8 + s.reader.bit_offset;
        // The two versions differ in the width and presence of fields, so reading with the wrong
        // one would end at another bit.
        EXPECT_EQ(read_bits, w.size());
    }
    decoder_call(nullptr, OP_RELEASE, nullptr);
}

TEST(Headers, VolLayerIdComesFromItsStartCode) {
    // A video object start code, then a layer start code 0x2F, whose low four bits give the id:
    // 15.
    std::vector<uint8_t> bytes = {0x00, 0x00, 0x01, 0x1F, 0x00, 0x00, 0x01, 0x2F, 0, 0, 0, 0};
    frame = bytes;
    decoder_state.reader.start(frame.data(), int32_t(frame.size()));
    EXPECT_EQ(read_vol_header(), 1);
    EXPECT_EQ(decoder_state.video_object_layer_id, 15);
}

TEST(Headers, VopHeaderFieldsFollowTheCodingType) {
    // No VOL is read here, so the fields that steer the VOP header are set by hand. A resolution
    // of 25 makes the time increment 5 bits wide.
    decoder_state.vop_time_increment_resolution = 25;
    decoder_state.quant_precision = 5;
    decoder_state.complexity_estimation_disable = 1;
    decoder_state.interlaced = 0;
    {
        BitWriter w;
        put_vop(w, VopFields{.coding_type = 1, .rounding = 1, .quant = 17, .fcode = 3});
        // A marker byte behind the header: it reads back intact only if the header consumed
        // exactly its own bits.
        w.put(0xA5, 8);
        start(w);
        ASSERT_EQ(read_vop_header(), 1);
        EXPECT_EQ(decoder_state.vop_coding_type, 1);
        EXPECT_EQ(decoder_state.vop_rounding_type, 1);
        EXPECT_EQ(decoder_state.quantizer, 17);
        EXPECT_EQ(decoder_state.vop_fcode_forward, 3);
        EXPECT_EQ(decoder_state.reader.read(8), 0xA5u);  // macroblock data follows unaligned
    }
    {
        // A value no header here writes, so that it survives only if the I-VOP leaves the field
        // alone.
        decoder_state.vop_fcode_forward = 5;
        BitWriter w;
        put_vop(w, VopFields{.coding_type = 0, .quant = 9});
        w.put(0x5A, 8);
        start(w);
        ASSERT_EQ(read_vop_header(), 1);
        // The P-VOP before left 1 here, so the I-VOP has to reset it.
        EXPECT_EQ(decoder_state.vop_rounding_type, 0);
        EXPECT_EQ(decoder_state.vop_fcode_forward, 5);  // not read in an I-VOP
        EXPECT_EQ(decoder_state.quantizer, 9);
        EXPECT_EQ(decoder_state.reader.read(8), 0x5Au);
    }
    {
        // A VOP that is not coded carries no quantiser, so this value has to remain.
        decoder_state.quantizer = 4;
        BitWriter w;
        put_vop(w, VopFields{.coded = 0});
        w.put(0x3, 2);
        start(w);
        ASSERT_EQ(read_vop_header(), 1);
        EXPECT_EQ(decoder_state.vop_coded, 0);
        EXPECT_EQ(decoder_state.quantizer, 4);
        EXPECT_EQ(decoder_state.reader.bit_offset, 0);  // aligned
    }
}

// An interlaced layer's VOP header carries its field order and scan between intra_dc_vlc_thr
// and vop_quant; a progressive layer's carries neither and scans as usual.
TEST(Headers, InterlacedVopHeaderCarriesFieldOrderAndScan) {
    decoder_state.vop_time_increment_resolution = 25;
    decoder_state.quant_precision = 5;
    decoder_state.complexity_estimation_disable = 1;
    struct Case {
        int interlaced, top_field_first, alternate_scan;
    };
    for (const Case c : {Case{1, 1, 0}, Case{1, 0, 1}, Case{0, 1, 1}}) {
        SCOPED_TRACE(c.interlaced * 100 + c.top_field_first * 10 + c.alternate_scan);
        decoder_state.interlaced = c.interlaced;
        // Neither 0 nor 1, so a flag the header reader fails to set shows up.
        decoder_state.top_field_first = decoder_state.alternate_vertical_scan_flag = 7;
        BitWriter w;
        put_vop(w, VopFields{.coding_type = 1,
                             .quant = 13,
                             .fcode = 2,
                             .interlaced = c.interlaced,
                             .top_field_first = c.top_field_first,
                             .alternate_scan = c.alternate_scan});
        w.put(0xA5, 8);
        start(w);
        ASSERT_EQ(read_vop_header(), 1);
        if (c.interlaced) {
            EXPECT_EQ(decoder_state.top_field_first, c.top_field_first);
        }
        // In a progressive layer the scan flag has to be cleared, even though the stream holds no
        // bit for it.
        EXPECT_EQ(decoder_state.alternate_vertical_scan_flag, c.interlaced ? c.alternate_scan : 0);
        EXPECT_EQ(decoder_state.quantizer, 13);
        EXPECT_EQ(decoder_state.vop_fcode_forward, 2);
        EXPECT_EQ(decoder_state.reader.read(8), 0xA5u);
    }
    // The state outlives the test, so the layer is made progressive again.
    decoder_state.interlaced = 0;
}

TEST(Headers, MissingVopStartCodeConsumes32Bits) {
    std::vector<uint8_t> bytes = {0x00, 0x00, 0x01, 0xB7, 0xFF};
    frame = bytes;
    decoder_state.reader.start(frame.data(), int32_t(frame.size()));
    EXPECT_EQ(read_vop_header(), 0);
    // Unlike a failed read_vol_header(), the reader does not go back: the four bytes of the other
    // start code stay consumed.
    EXPECT_EQ(decoder_state.reader.byte_pointer, frame.data() + 4);
}

TEST(Headers, EncoderHeadersAroundTheVolArePassedOver) {
    BitWriter w;
    w.put(0x1B0, 32);  // visual object sequence
    w.put(0x01, 8);
    w.put(0x1B5, 32);  // visual object
    w.put(0x09, 8);
    put_vol(w, VolFields{.width = 64, .height = 32});
    // User data directly behind a byte-aligned VOL ends the process, as a death test below shows,
    // so stuffing comes between.
    w.stuffing();
    w.put(0x1B2, 32);  // user data
    w.put(0x4C617663, 32);
    w.put(0x1B3, 32);  // group of VOPs
    w.put(0x1234, 24);
    put_vop(w, VopFields{.quant = 11});
    start(w);
    EXPECT_EQ(read_vol_header(), 1);
    EXPECT_EQ(decoder_state.video_object_layer_width, 64);
    EXPECT_EQ(read_vop_header(), 1);
    EXPECT_EQ(decoder_state.quantizer, 11);
}

// Each unsupported feature ends the process with its code.
struct ExitCase {
    const char* name;
    VolFields vol;
    int code;
};

// Runs in the child process of EXPECT_EXIT, hence no release. If nothing exits on the way, it
// returns and the expectation fails.
void decode_headers_of(const VolFields& vol, bool vop) {
    DecoderParams p{176, 144, 0, OUTPUT_RGB565};
    decoder_call(nullptr, OP_INIT, &p);
    BitWriter w;
    put_vol(w, vol);
    if (vop) {
        put_vop(w, VopFields{});
        put_flat_intra_macroblock(w);
    }
    start(w);
    read_vol_header();
    if (vop) {
        read_vop_header();
        decode_vop();
    }
}

TEST(HeadersDeathTest, UnsupportedFeaturesExitWithTheirCodes) {
    // Data partitioning appears twice with different codes: with reversible VLC it gives
    // EXIT_DATA_PARTITIONED, with interlacing EXIT_INTERLACED.
    const ExitCase cases[] = {
        {"no VOL start code", VolFields{.vol_start = 0x1B}, EXIT_NO_VOL_START_CODE},
        {"reversible VLC", VolFields{.data_partitioned = 1, .reversible_vlc = 1},
         EXIT_DATA_PARTITIONED},
        {"scalability", VolFields{.scalability = 1}, EXIT_SCALABILITY},
        {"binary shape", VolFields{.shape = 1}, EXIT_SHAPE},
        {"grey-scale shape", VolFields{.shape = 3}, EXIT_SHAPE},
        {"complexity estimation", VolFields{.complexity_estimation_disable = 0},
         EXIT_COMPLEXITY_ESTIMATION},
        {"interlaced with data partitioning", VolFields{.interlaced = 1, .data_partitioned = 1},
         EXIT_INTERLACED},
    };
    for (const ExitCase& c : cases)
        EXPECT_EXIT(decode_headers_of(c.vol, true), testing::ExitedWithCode(c.code), "") << c.name;
}

TEST(HeadersDeathTest, UserDataRightAfterAnAlignedVolExits104) {
    // Find a time increment width that makes the VOL end on a byte boundary.
    for (int resolution = 2; resolution < 65536; resolution *= 2) {
        // The fixed time increment is as wide as the power of two's exponent, so each doubling
        // adds one bit to the VOL. A VOL that ends 3 bits short at resolution 2 is aligned at 16.
        VolFields vol{.resolution = resolution, .fixed_vop_rate = 1};
        BitWriter w;
        put_vol(w, vol);
        if (w.size() % 8) continue;
        w.put(USER_DATA_START_CODE, 32);
        // The exit with 1 tells a header that was accepted from one that ended the process with
        // the expected code.
        EXPECT_EXIT(
            {
                start(w);
                read_vol_header();
                std::exit(1);
            },
            testing::ExitedWithCode(EXIT_USER_DATA_AFTER_VOL), "");
        // With the standard's stuffing in between the VOL is accepted.
        BitWriter stuffed;
        put_vol(stuffed, vol);
        // A zero bit and seven ones: the stuffing of a position that is already aligned takes a
        // whole byte.
        stuffed.put(0x7F, 8);
        stuffed.put(USER_DATA_START_CODE, 32);
        start(stuffed);
        EXPECT_EQ(read_vol_header(), 1);
        return;
    }
    FAIL() << "no aligned VOL found";
}

TEST(HeadersDeathTest, TheExitHandlerSeesTheCode) {
    // Static, so that the lambda below can write it without a capture.
    static int seen = -1;
    DecoderExitHandler previous = set_decoder_exit_handler([](int code) {
        seen = code;
        std::exit(200);
    });
    // Status 200 comes from the handler, which shows that it ran in place of the usual exit.
    EXPECT_EXIT(decoder_exit(EXIT_INTERLACED), testing::ExitedWithCode(200), "");
    set_decoder_exit_handler(previous);
    EXPECT_EQ(seen, -1);  // the handler ran in the child only
}

}  // namespace
}  // namespace corvimo
