// corvimo-decode --info: the stream facts from the first frame's headers and the VOP counts,
// after the keys it printed before.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "run_program.h"

namespace {

using namespace corvimo::test;

// Runs the decoder program on fixture films and checks the text it prints. Both tests get the
// output as lines from info_lines: the first compares lines by position, so it pins the order of
// the keys, while the second joins the lines again for key_values and looks values up by key, so
// order plays no part there.
const std::string DATA = std::string(CORVIMO_TEST_DATA) + "/realworld/";

// A nonzero exit status is recorded as a failure but doesn't stop the test: the lines read so far
// are still returned, possibly none, so a caller has to check the count before indexing.
std::vector<std::string> info_lines(const std::string& file) {
    ProgramResult r = run_program(quoted(bin("corvimo-decode")) + " --info " + quoted(DATA + file));
    EXPECT_EQ(r.status, 0) << file;
    std::vector<std::string> lines;
    std::istringstream in(r.output);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(InfoKeys, StreamFactsFollowTheFileFacts) {
    // Listed in printed order, with the last entry on the last line of output; a key printed after
    // these or between them needs its place here.
    const char* keys[] = {"vol_verid",
                          "par",
                          "quarter_sample",
                          "interlaced",
                          "quant_type",
                          "vop_time_increment_resolution",
                          "i_vops",
                          "p_vops",
                          "b_vops",
                          "s_vops",
                          "n_vops",
                          "packed",
                          "data_partitioned",
                          "reversible_vlc",
                          "playing_frame_rate",
                          "frame_rate_from"};
    auto lines = info_lines("q5_176x144.avi");
    // Stops the test before the unsigned subtractions below could wrap on short output; the extra
    // line is the audio_start one.
    ASSERT_GE(lines.size(), std::size(keys) + 1);
    EXPECT_EQ(lines[lines.size() - std::size(keys) - 1].rfind("audio_start: ", 0), 0u);
    for (size_t k = 0; k < std::size(keys); ++k)
        EXPECT_EQ(lines[lines.size() - std::size(keys) + k].rfind(std::string(keys[k]) + ": ", 0),
                  0u)
            << keys[k];
}

TEST(InfoKeys, ValuesOfEachKindOfStream) {
    const struct {
        const char* file;
        // Only the keys given for a film are compared; its other keys go unchecked.
        std::map<std::string, std::string> expected;
    } cases[] = {
        {"q5_176x144.avi",
         {{"vol_verid", "1"},
          {"par", "1:1"},
          {"quarter_sample", "0"},
          {"interlaced", "0"},
          {"quant_type", "0"},
          {"vop_time_increment_resolution", "25"},
          {"i_vops", "1"},
          {"p_vops", "3"},
          {"b_vops", "0"},
          {"s_vops", "0"},
          {"n_vops", "0"},
          {"data_partitioned", "0"},
          {"playing_frame_rate", "25.000"},
          {"frame_rate_from", "header"}}},
        {"dp_176x144.avi", {{"data_partitioned", "1"}, {"reversible_vlc", "0"}}},
        {"par_176x144.avi", {{"par", "11:13"}}},
        {"qpel_176x144.avi", {{"quarter_sample", "1"}, {"vol_verid", "5"}}},
        {"bframes_176x144.avi", {{"i_vops", "1"}, {"p_vops", "2"}, {"b_vops", "3"}}},
        {"gmc_176x144.avi",
         {{"vol_verid", "2"}, {"i_vops", "1"}, {"p_vops", "0"}, {"s_vops", "3"}}},
        {"gop1_176x144.avi", {{"i_vops", "2"}, {"p_vops", "0"}}},
        {"partitioned_176x144.avi", {{"vol_verid", "1"}, {"i_vops", "1"}, {"p_vops", "0"}}},
        {"il_p_top_176x144.avi", {{"interlaced", "1"}, {"i_vops", "1"}, {"p_vops", "9"}}},
    };
    for (const auto& c : cases) {
        std::string text;
        for (const auto& line : info_lines(c.file)) text += line + "\n";
        auto values = key_values(text);
        for (const auto& [key, value] : c.expected)
            EXPECT_EQ(values[key], value) << c.file << " " << key;
    }
}

}  // namespace
