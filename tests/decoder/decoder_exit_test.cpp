// A decoder exit inside decode_frame_or_exit_code ends only that frame; a frame store that cannot
// be allocated ends the process with a code of its own, never 0, or, through
// init_decoder_or_exit_code, only that call.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <set>

#include "decoder/decoder.h"
#include "decoder/decoder_exit.h"
#include "decoder/decoder_state.h"
#include "stream_builder.h"

namespace corvimo {
namespace {

using test::BitWriter;
using test::VolFields;
using test::VopFields;

// A frame of one VOL and one intra VOP whose first macroblock is coded.
std::vector<uint8_t> frame_with(const VolFields& vol, bool with_vol = true) {
    BitWriter w;
    if (with_vol) put_vol(w, vol);
    put_vop(w, VopFields{});
    put_flat_intra_macroblock(w);
    w.stuffing();
    return w.bytes();
}

struct ExitCase {
    const char* name;
    VolFields vol;
    int code;
};

const ExitCase REFUSED[] = {
    {"no VOL start code", VolFields{.vol_start = 0x1B}, EXIT_NO_VOL_START_CODE},
    {"scalability", VolFields{.scalability = 1}, EXIT_SCALABILITY},
    {"complexity estimation", VolFields{.complexity_estimation_disable = 0},
     EXIT_COMPLEXITY_ESTIMATION},
};

TEST(DecoderExit, AnExitEndsOnlyTheFrameAndTheDecoderGoesOn) {
    DecoderParams p{176, 144, 0, OUTPUT_RGB565};
    std::set<std::string> features;
    for (const ExitCase& c : REFUSED) {
        SCOPED_TRACE(c.name);
        decoder_call(nullptr, OP_INIT, &p);
        std::vector<uint8_t> bad = frame_with(c.vol);
        std::vector<uint16_t> picture(176 * 144, 0xBEEF);
        EXPECT_EQ(decode_frame_or_exit_code(bad.data(), int32_t(bad.size()), picture.data(), 1, 0),
                  c.code);
        // A damaged frame converts nothing: the picture before it stays.
        EXPECT_EQ(picture[0], 0xBEEF);
        // The layer keeps the size of its stores, and the next good frame decodes.
        EXPECT_EQ(decoder_state.video_object_layer_width, decoder_state.store_width);
        std::vector<uint8_t> good = frame_with(VolFields{});
        EXPECT_EQ(
            decode_frame_or_exit_code(good.data(), int32_t(good.size()), picture.data(), 1, 0), 0);
        EXPECT_NE(picture[0], 0xBEEF);
        decoder_call(nullptr, OP_RELEASE, nullptr);
        features.insert(decoder_exit_feature(c.code));
    }
    EXPECT_EQ(features.size(), std::size(REFUSED));  // each code names its own feature
    EXPECT_EQ(decoder_exit_feature(7), "an unknown stream feature");
}

// Address space for the process: what it has mapped now and 64 MiB more, too little for the
// stores of an 8191 x 8191 picture.
void leave_no_room_for_large_stores() {
    long pages = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
        std::fclose(f);
    }
    const rlim_t limit = rlim_t(pages) * 4096 + (rlim_t{64} << 20);
    rlimit r{limit, limit};
    setrlimit(RLIMIT_AS, &r);
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool ADDRESS_SANITIZER = true;
#else
constexpr bool ADDRESS_SANITIZER = false;
#endif

[[noreturn]] void init_for_the_largest_picture() {
    if (!ADDRESS_SANITIZER) leave_no_room_for_large_stores();
    DecoderParams p{MAX_PICTURE_SIZE, MAX_PICTURE_SIZE, 0, OUTPUT_RGB565};
    decoder_call(nullptr, OP_INIT, &p);
    std::_Exit(0);
}

// Through init_decoder_or_exit_code the failure ends only the call: the decoder holds no stores,
// a frame decodes to nothing, and a smaller picture is initialised afterwards. Exits with 0 when
// all of that holds.
[[noreturn]] void init_for_the_largest_picture_in_a_call() {
    if (!ADDRESS_SANITIZER) leave_no_room_for_large_stores();
    const int code = init_decoder_or_exit_code(
        DecoderParams{MAX_PICTURE_SIZE, MAX_PICTURE_SIZE, 0, OUTPUT_RGB565});
    std::vector<uint8_t> frame = frame_with(VolFields{});
    std::vector<uint16_t> picture(16, 0xBEEF);
    const int decoded =
        decode_frame_or_exit_code(frame.data(), int32_t(frame.size()), picture.data(), 1, 0);
    const bool nothing_held = decoder_state.plane_block == nullptr && picture[0] == 0xBEEF;
    const int again = init_decoder_or_exit_code(DecoderParams{176, 144, 0, OUTPUT_RGB565});
    std::_Exit(code == EXIT_FRAME_STORE && decoded == 0 && nothing_held && again == 0 ? 0 : 1);
}

TEST(DecoderExitDeathTest, AFrameStoreThatCannotBeAllocatedEndsWithItsOwnCode) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Under the address sanitizer the address space cannot be limited; its allocator is told to
    // fail allocations above 64 MiB instead (the child is this program run again).
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string options =
        std::string(asan ? asan : "") + ":allocator_may_return_null=1:max_allocation_size_mb=64";
    setenv("ASAN_OPTIONS", options.c_str(), 1);
    EXPECT_NE(EXIT_FRAME_STORE, 0);
    EXPECT_EXIT(init_for_the_largest_picture(), testing::ExitedWithCode(EXIT_FRAME_STORE), "");
    EXPECT_EXIT(init_for_the_largest_picture_in_a_call(), testing::ExitedWithCode(0), "");
    if (asan)
        setenv("ASAN_OPTIONS", asan, 1);
    else
        unsetenv("ASAN_OPTIONS");
}

}  // namespace
}  // namespace corvimo
