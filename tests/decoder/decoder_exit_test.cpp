// A decoder exit inside decode_frame_or_exit_code ends only that frame; the first frame's probe
// gives the picture size its VOL header says; a frame store that cannot be allocated ends the
// process with a code of its own, never 0.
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
    w.code("1");     // MCBPC: intra, cbpc 0
    w.code("0");     // ac_pred_flag
    w.code("0011");  // cbpy 0
    w.code("011");   // DC size 0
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

TEST(DecoderExit, TheProbeGivesTheSizeOfTheFirstFramesVol) {
    struct Case {
        const char* name;
        std::vector<uint8_t> frame;
        int code, width, height;
    } cases[] = {
        {"a VOL of 352 x 288", frame_with(VolFields{.width = 352, .height = 288}), 0, 352, 288},
        {"a VOL of 0 x 144", frame_with(VolFields{.width = 0}), 0, 0, 144},
        {"no VOL: the stream header's size stays", frame_with(VolFields{}, false), 0, 8191, 8191},
        {"a refused VOL still tells its size",
         frame_with(VolFields{.width = 64, .height = 48, .scalability = 1}), EXIT_SCALABILITY, 64,
         48},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int32_t width = 8191, height = 8191;  // what a lying stream header says
        EXPECT_EQ(probe_first_frame(c.frame.data(), int32_t(c.frame.size()), width, height),
                  c.code);
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
        EXPECT_EQ(decoder_state.plane_block, nullptr);  // released again
    }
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
    if (asan)
        setenv("ASAN_OPTIONS", asan, 1);
    else
        unsetenv("ASAN_OPTIONS");
}

}  // namespace
}  // namespace corvimo
