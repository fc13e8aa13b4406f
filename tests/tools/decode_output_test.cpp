// corvimo-decode's decoding options, run as a user would run them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Both paths come from macros that the build defines as string literals. DATA ends in a slash, so
// a test appends the bare film name.
const std::string DECODE = std::string(CORVIMO_BIN_DIR) + "/corvimo-decode";
const std::string DATA = std::string(CORVIMO_TEST_DATA) + "/decoder/";

// Runs corvimo-decode with args; returns its exit status and stdout.
int run(const std::string& args, std::string& out) {
    // The line goes through the shell, so args is split at its spaces, and a path in it must hold
    // no spaces or shell characters. stderr is dropped, which leaves stdout alone to compare.
    FILE* p = popen((DECODE + " " + args + " 2>/dev/null").c_str(), "r");
    out.clear();
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    int status = pclose(p);
    // An end by a signal gives -1, which is none of the statuses the tests expect, so it fails
    // them too.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Reads in binary so that the comparison is byte for byte. A file that cannot be opened gives an
// empty string.
std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

class DecodeFixture : public testing::TestWithParam<const char*> {};

// The whole list is compared as text, one line for each picture, so a changed bit, a picture too
// few and a picture too many all fail.
TEST_P(DecodeFixture, Md5ListPinsTheBits) {
    std::string out;
    ASSERT_EQ(run("--md5 " + DATA + GetParam() + ".avi", out), 0);
    EXPECT_EQ(out, slurp(DATA + GetParam() + ".md5"));
}

// Each name stands for a pair in DATA, the film NAME.avi and its expected list NAME.md5; a new
// film needs both.
INSTANTIATE_TEST_SUITE_P(Decode, DecodeFixture,
                         testing::Values("intra_176x144", "ip_176x144", "acpred_176x144",
                                         "q2_176x144", "q31_176x144", "mv4_320x240",
                                         "dquant_320x240", "fcode_320x240", "pal_720x576"));

TEST(DecodeOutput, Y4mYuvAndFrameLimit) {
    std::string y4m, yuv;
    ASSERT_EQ(run("--frames 2 --y4m - " + DATA + "ip_176x144.avi", y4m), 0);
    ASSERT_EQ(run("--frames 2 --yuv - " + DATA + "ip_176x144.avi", yuv), 0);
    const std::string header = "YUV4MPEG2 W176 H144 F25:1 Ip A1:1 C420jpeg\n";
    // I420 holds a full luma plane and two chroma planes of a quarter each: 176 * 144 * 3 / 2 =
    // 38016 bytes.
    const size_t picture = 176 * 144 * 3 / 2;
    ASSERT_EQ(y4m.substr(0, header.size()), header);
    // The 6 is the length of "FRAME\n", which stands before each picture; the raw output has the
    // pictures alone.
    EXPECT_EQ(y4m.size(), header.size() + 2 * (6 + picture));
    EXPECT_EQ(yuv.size(), 2 * picture);
    EXPECT_EQ(y4m.substr(header.size() + 6, picture), yuv.substr(0, picture));
}

// The stream header's rate as the ratio it is, the layer's interlacing and pixel aspect ratio.
TEST(DecodeOutput, Y4mHeaderTellsRateInterlacingAndAspect) {
    const std::string film =
        testing::TempDir() + "/corvimo-ntsc-" + std::to_string(getpid()) + ".avi";
    // The film is made on the spot, so the test needs an ffmpeg on the path. 30000/1001 is no
    // whole number of thousandths, which shows that the header carries the ratio and not a rounded
    // rate.
    ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i testsrc2=size=64x48:rate=30000/1001 "
                           "-frames:v 2 -c:v mpeg4 -bf 0 -threads 1 " +
                           film)
                              .c_str()),
              0);
    const std::string realworld = std::string(CORVIMO_TEST_DATA) + "/realworld/";
    const struct {
        std::string film, header;
    } cases[] = {
        {film, "YUV4MPEG2 W64 H48 F30000:1001 Ip A1:1 C420jpeg\n"},
        {realworld + "par_176x144.avi", "YUV4MPEG2 W176 H144 F25:1 Ip A11:13 C420jpeg\n"},
        {realworld + "il_intra_176x144.avi", "YUV4MPEG2 W176 H144 F25:1 It A1:1 C420jpeg\n"},
    };
    for (const auto& c : cases) {
        std::string y4m;
        ASSERT_EQ(run("--frames 1 --y4m - " + c.film, y4m), 0) << c.film;
        // Cuts out the first line with its newline. Without a newline, find gives npos, npos + 1
        // wraps to 0, and the empty string fails the comparison.
        EXPECT_EQ(y4m.substr(0, y4m.find('\n') + 1), c.header) << c.film;
    }
    std::remove(film.c_str());
}

TEST(DecodeOutput, Rgb565Layouts) {
    // lines x pitch pixels per frame: plain, turned, doubled (pitch 2w), turned doubled with
    // an extra skip.
    const struct {
        const char* options;
        // Lines times pitch for the 176 x 144 film. With mode 5 and a skip of 8 that is 144 lines
        // of 176 + 8; with mode 9 and a skip of 150 it is 2 * 176 lines of 144 + 150, where 288
        // pixels of the 294 are picture.
        size_t pixels;
    } cases[] = {{"--mode 5", 176 * 144},
                 {"--mode 5 --line-skip 8", 144 * 184},
                 {"--mode 7", 176 * 144},
                 {"--mode 8", 288 * 352},
                 {"--mode 9 --line-skip 150", 352 * 294}};
    for (const auto& c : cases) {
        std::string out;
        ASSERT_EQ(run(std::string("--frames 1 --rgb565 - ") + c.options + " " + DATA +
                          "intra_176x144.avi",
                      out),
                  0)
            << c.options;
        EXPECT_EQ(out.size(), 2 * c.pixels) << c.options;
    }
    std::string out;
    EXPECT_EQ(
        run("--frames 1 --rgb565 - --mode 8 --line-skip 10 " + DATA + "intra_176x144.avi", out), 2);
}

// --clean: every output shows the filtered pictures, the same ones, one for each plain picture.
TEST(DecodeOutput, CleanFiltersEveryOutput) {
    const std::string film = DATA + "q31_176x144.avi";
    std::string plain_md5, clean_md5, y4m, yuv, plain_rgb, clean_rgb, bench;
    ASSERT_EQ(run("--md5 " + film, plain_md5), 0);
    ASSERT_EQ(run("--clean --md5 " + film, clean_md5), 0);
    EXPECT_EQ(std::count(clean_md5.begin(), clean_md5.end(), '\n'),
              std::count(plain_md5.begin(), plain_md5.end(), '\n'));
    // "frame 0: " is 9 characters and the digest 32, so 44 characters cover the first line and the
    // start of the next. What differs can only be the digest.
    EXPECT_NE(clean_md5.substr(0, 44), plain_md5.substr(0, 44)) << "frame 0 is filtered";
    ASSERT_EQ(run("--clean --frames 3 --y4m - " + film, y4m), 0);
    ASSERT_EQ(run("--clean --frames 3 --yuv - " + film, yuv), 0);
    ASSERT_EQ(yuv.size(), 3u * 176 * 144 * 3 / 2);
    // The stream header and the frame marker shift the picture in the y4m output, so it is
    // searched for instead of compared at a fixed place.
    EXPECT_NE(y4m.find(yuv.substr(0, 176 * 144 * 3 / 2)), std::string::npos);
    ASSERT_EQ(run("--frames 1 --rgb565 - --mode 7 " + film, plain_rgb), 0);
    ASSERT_EQ(run("--clean --frames 1 --rgb565 - --mode 7 " + film, clean_rgb), 0);
    EXPECT_EQ(clean_rgb.size(), plain_rgb.size());
    EXPECT_NE(clean_rgb, plain_rgb);
    ASSERT_EQ(run("--clean --bench --mode 9 " + film, bench), 0);
    EXPECT_NE(bench.find("frames: 4\n"), std::string::npos) << bench;
}

TEST(DecodeOutput, BenchPrintsItsFigures) {
    std::string out;
    ASSERT_EQ(run("--bench --mode 5 --repeat 2 " + DATA + "ip_176x144.avi", out), 0);
    // Two passes are added up, 8 pictures each. The newline in the searched text keeps a longer
    // number from matching.
    EXPECT_NE(out.find("frames: 16\n"), std::string::npos) << out;
    for (const char* key : {"seconds: ", "fps: ", "ms_per_frame: "})
        EXPECT_NE(out.find(key), std::string::npos) << key;
    // A film with B-VOPs and an empty frame: 76 frames, 75 decoded pictures a pass.
    const std::string b_film = std::string(CORVIMO_TEST_DATA) + "/bframes/bf2_sound_320x240.avi";
    ASSERT_EQ(run("--bench --repeat 2 " + b_film, out), 0);
    EXPECT_NE(out.find("frames: 150\n"), std::string::npos) << out;
}

// --threads decodes a film's video packets on several threads, with the same pictures.
TEST(DecodeOutput, ThreadsGiveTheSamePictures) {
    const std::string film = std::string(CORVIMO_TEST_DATA) + "/realworld/slices5_320x240.avi";
    std::string one, several;
    ASSERT_EQ(run("--md5 " + film, one), 0);
    // Without this, two empty outputs would count as the same pictures.
    ASSERT_FALSE(one.empty());
    ASSERT_EQ(run("--md5 --threads 4 " + film, several), 0);
    EXPECT_EQ(several, one);
    // 16 threads must be accepted; UsageAndFileErrors has 17 refused.
    ASSERT_EQ(run("--bench --threads 16 " + film, several), 0);
    EXPECT_NE(several.find("frames: 3\n"), std::string::npos) << several;
}

TEST(DecodeOutput, UsageAndFileErrors) {
    std::string out;
    const std::string film = DATA + "ip_176x144.avi";
    // The film is appended to each entry, hence the space at the end. Where an option stands last
    // without its value, as in "--md5 --frames ", it takes the film's path as the value, which is
    // no number.
    const char* bad[] = {"--rgb565 - ",        "--mode 6 --bench ",   "--frames -1 --md5 ",
                         "--md5 --repeat 0 ",  "--md5 --frames ",     "--md5 --bogus ",
                         "--md5 --threads 0 ", "--md5 --threads 17 ", "--md5 --threads "};
    for (const char* args : bad) EXPECT_EQ(run(args + film, out), 2) << args;
    EXPECT_EQ(run("--md5 /nonexistent.avi", out), 2);
    EXPECT_EQ(run("--md5", out), 2);
}

}  // namespace
