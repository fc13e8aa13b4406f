// corvimo-decode --info on the bundled sample, on a copy without idx1 and on a file that is no AVI.
#include <gtest/gtest.h>

#include <cstring>

#include "avi/avi_reader.h"
#include "avi_writer.h"
#include "run_program.h"

using namespace corvimo;
using namespace corvimo::test;

namespace {

const std::string SAMPLE = std::string(CORVIMO_SAMPLES) + "/corvimo-demo.avi";

// Uses EXPECT because gtest's ASSERT macros cannot return from a function with a result. After a
// failure the caller still gets a map, made from whatever was printed.
std::map<std::string, std::string> info_of(const std::string& path) {
    ProgramResult r = run_program(quoted(bin("corvimo-decode")) + " --info " + quoted(path));
    EXPECT_EQ(r.status, 0) << r.output;
    return key_values(r.output);
}

// Asks for one stream, "v:0" or "a:0", and splits each line at its first '=', so "width=176"
// becomes the key width with the value 176. Lines without '=' are passed over.
std::map<std::string, std::string> ffprobe(const std::string& path, const char* stream) {
    ProgramResult r =
        run_program(std::string("ffprobe -v error -select_streams ") + stream +
                    " -show_entries stream=width,height,nb_frames,r_frame_rate,channels"
                    " -of default=noprint_wrappers=1 " +
                    quoted(path));
    EXPECT_EQ(r.status, 0);
    std::map<std::string, std::string> values;
    std::istringstream in(r.output);
    std::string line;
    while (std::getline(in, line))
        if (size_t eq = line.find('='); eq != std::string::npos)
            values[line.substr(0, eq)] = line.substr(eq + 1);
    return values;
}

}  // namespace

TEST(DecodeInfo, SampleMatchesFfprobe) {
    auto info = info_of(SAMPLE);
    auto video = ffprobe(SAMPLE, "v:0");
    auto audio = ffprobe(SAMPLE, "a:0");
    EXPECT_EQ(info["width"], video["width"]);
    EXPECT_EQ(info["height"], video["height"]);
    EXPECT_EQ(info["frame_count"], video["nb_frames"]);
    int num = 0, den = 1;
    // ffprobe gives the rate as a ratio, and both numbers must be there. 30000/1001 becomes
    // "29.970", the three decimals that --info prints.
    ASSERT_EQ(std::sscanf(video["r_frame_rate"].c_str(), "%d/%d", &num, &den), 2);
    char rate[32];
    std::snprintf(rate, sizeof rate, "%.3f", double(num) / den);
    EXPECT_EQ(info["frames_per_second"], rate);
    EXPECT_EQ(info["audio_channels"], audio["channels"]);
    // Just the start of the value is pinned; what follows "idx1" is left open.
    EXPECT_EQ(info["index"].substr(0, 4), "idx1");
    EXPECT_NE(info["keyframes"], "0");
    // Pins the order of the first 16 lines as well as their names. A key added to --info has to
    // come after "index", or be entered here at its place.
    const char* keys[] = {
        "width",          "height",         "frames_per_second", "frame_count",
        "video_stream",   "video_chunk_id", "audio_stream",      "audio_chunk_id",
        "audio_channels", "audio_bits",     "audio_total",       "audio_chunk_count",
        "keyframes",      "largest_frame",  "movi_position",     "index"};
    ProgramResult r = run_program(quoted(bin("corvimo-decode")) + " --info " + quoted(SAMPLE));
    std::istringstream lines(r.output);
    std::string line;
    for (const char* key : keys) {
        ASSERT_TRUE(std::getline(lines, line));
        EXPECT_EQ(line.substr(0, line.find(':')), key);
    }
}

TEST(DecodeInfo, CopyWithoutIdx1IsScanned) {
    Bytes bytes = read_file(SAMPLE);
    ASSERT_GT(bytes.size(), 12u);
    // Walk the top-level chunks and cut the file where idx1 begins.
    size_t at = 12;
    // The walk starts behind the 12 bytes of "RIFF", size and form type. A chunk takes 8 bytes of
    // header and its data padded to an even length: a size of 5 counts as 6, so the next chunk is
    // 14 bytes on.
    while (at + 8 <= bytes.size() && std::memcmp(&bytes[at], "idx1", 4) != 0)
        at += 8 + ((read_le32(&bytes[at + 4]) + 1) & ~1u);
    // A walk that reached the end of the file found no idx1, and there would be nothing to cut.
    ASSERT_LT(at, bytes.size());
    // The size in the RIFF header stays as it was, so the copy is also shorter than its header
    // says.
    bytes.resize(at);
    std::string copy = ::testing::TempDir() + "corvimo-no-idx1.avi";
    ASSERT_TRUE(write_file(copy, bytes));
    auto whole = info_of(SAMPLE);
    auto scanned = info_of(copy);
    EXPECT_EQ(scanned["index"], "scan");
    // The key frame count is 0 after a scan, though SampleMatchesFfprobe finds key frames in the
    // same film through its index. The values compared below must not depend on the index.
    EXPECT_EQ(scanned["keyframes"], "0");
    for (const char* key :
         {"frame_count", "audio_total", "audio_chunk_count", "largest_frame", "width"})
        EXPECT_EQ(scanned[key], whole[key]) << key;
}

TEST(DecodeInfo, RefusesWithAReason) {
    std::string not_avi = ::testing::TempDir() + "corvimo-not-avi.avi";
    // A hundred bytes of 'x' have no RIFF header but are long enough to hold one, so the content
    // is refused and not the length.
    ASSERT_TRUE(write_file(not_avi, Bytes(100, 'x')));
    struct Case {
        std::string path, message;
    } cases[] = {
        {not_avi, "corvimo-decode: cannot open " + not_avi + ": not a playable AVI file\n"},
        {"/nonexistent/film.avi",
         "corvimo-decode: cannot open /nonexistent/film.avi: No such file or directory\n"},
        {::testing::TempDir(),
         "corvimo-decode: cannot open " + ::testing::TempDir() + ": is a directory\n"},
    };
    for (const Case& c : cases) {
        ProgramResult r =
            run_program(quoted(bin("corvimo-decode")) + " --info " + quoted(c.path) + " 2>&1");
        EXPECT_EQ(r.status, 2) << c.path;
        // stderr is joined to stdout and the whole text compared, so the reason must be the sole
        // thing printed.
        EXPECT_EQ(r.output, c.message);
    }
    // Without any argument the status is 2 as well.
    EXPECT_EQ(run_program(quoted(bin("corvimo-decode")) + " 2>/dev/null").status, 2);
}
