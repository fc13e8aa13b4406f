// A film whose pictures need more memory than the process may have: both programs say so. The
// player refuses the film (status 2, the size named); corvimo-decode ends with the decoder's code
// for it (111), never with 0.
#include <gtest/gtest.h>
#include <unistd.h>

#include "avi_writer.h"
#include "run_program.h"
#include "tests/decoder/stream_builder.h"

namespace corvimo::test {
namespace {

// One frame whose VOL header gives 8191 x 8191 pixels behind a stream header of 64 x 64.
std::string write_giant_film() {
    BitWriter w;
    put_vol(w, VolFields{.width = 8191, .height = 8191});
    put_vop(w, VopFields{});
    put_flat_intra_macroblock(w);
    w.stuffing();
    AviLayout layout;
    layout.streams.push_back(video_stream(64, 64, 1));
    layout.movi.push_back({"00dc", w.bytes(), 0x10});
    const std::string path =
        testing::TempDir() + "/corvimo-giant-" + std::to_string(getpid()) + ".avi";
    EXPECT_TRUE(write_file(path, build_avi(layout).bytes));
    return path;
}

#if defined(__SANITIZE_ADDRESS__)
// The address sanitizer needs far more address space than it limits: its allocator is told to
// fail allocations above 64 MiB instead.
const std::string LIMIT =
    "ASAN_OPTIONS=\"$ASAN_OPTIONS:allocator_may_return_null=1:max_allocation_size_mb=64\" ";
#else
// 256 MiB of address space: enough to play a small film, too little for the stores of
// 8191 x 8191 pixels (some 350 MiB).
const std::string LIMIT = "ulimit -v 262144; ";
#endif

TEST(FrameStore, PicturesTooLargeForTheMemoryAreRefusedWithAReason) {
    const std::string film = write_giant_film();
    struct Case {
        std::string program, option;
        int status;
        std::string says;
    } cases[] = {
        {"corvimo-play", "--report", 2, "no memory for pictures of 8191 x 8191 pixels"},
        {"corvimo-decode", "--md5", 111, "a picture too large for the memory at hand"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        const ProgramResult r =
            run_program("(" + LIMIT + "SDL_AUDIODRIVER=dummy " + quoted(bin(c.program)) + " " +
                        c.option + " " + quoted(film) + ") 2>&1");
        EXPECT_EQ(r.status, c.status) << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
    }
    unlink(film.c_str());
}

}  // namespace
}  // namespace corvimo::test
