// Both programs as a user meets their errors: output that cannot be written (a full disk is
// /dev/full), files that are no regular files, a FILE that starts with '-' after "--", and a
// script command that fails. Each says why, and none exits 0 with its output cut.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "avi_writer.h"
#include "run_program.h"

namespace corvimo::test {
namespace {

const std::string FILM = std::string(CORVIMO_TEST_DATA) + "/playback/small-20.avi";

struct Case {
    std::string command;  // run in a folder of its own, stdout and stderr both read
    int status;
    std::string says;  // on stderr (or stdout), empty for a run that must succeed
};

TEST(ToolErrors, EveryFailureSpeaksAndNoneEndsWithZero) {
    const std::string dir = testing::TempDir() + "/corvimo-tool-errors-" + std::to_string(getpid());
    std::filesystem::create_directories(dir);
    std::filesystem::copy_file(FILM, dir + "/-dash.avi",
                               std::filesystem::copy_options::overwrite_existing);
    ASSERT_EQ(mkfifo((dir + "/fifo.avi").c_str(), 0644), 0);
    const std::string decode = quoted(bin("corvimo-decode")), play = quoted(bin("corvimo-play"));
    const std::string film = quoted(FILM), full = " 2>&1 >/dev/full";
    const std::string too_long = dir + "/" + std::string(250, 'x') + ".avi";
    const Case cases[] = {
        {decode + " --md5 " + film + full, 1,
         "corvimo-decode: cannot write standard output: No space left"},
        {decode + " --info " + film + full, 1, "corvimo-decode: cannot write standard output"},
        {decode + " --yuv - " + film + full, 1, "corvimo-decode: cannot write standard output"},
        {decode + " --y4m /dev/full " + film + " 2>&1", 1,
         "corvimo-decode: cannot write /dev/full: No space left"},
        {play + " --report --script quit " + film + full, 1,
         "corvimo-play: cannot write the report"},
        {play + " --script 'open " + too_long + "; quit' " + film + " 2>&1", 2,
         "longer than 199 characters"},
        {play + " --script 'open missing.avi; play; quit' -- -dash.avi 2>&1", 2,
         "open missing.avi: Cannot open"},
        {decode + " --info fifo.avi 2>&1", 2,
         "corvimo-decode: cannot open fifo.avi: not a regular file"},
        {play + " fifo.avi 2>&1", 2, "not a regular file"},
        {decode + " --info /dev/zero 2>&1", 2, "not a regular file"},
        {decode + " --md5 -- -dash.avi 2>&1", 0, "frame 19: "},
        {play + " --report --script quit -- -dash.avi 2>&1", 0, "frames_decoded: "},
        {play + " -- -dash.avi extra.avi 2>&1", 2, "more than one FILE given"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        // A program that blocks (on a FIFO, say) is ended by the time-out and fails here.
        const ProgramResult r =
            run_program("cd " + quoted(dir) + " && SDL_AUDIODRIVER=dummy timeout 30 " + c.command);
        EXPECT_EQ(r.status, c.status) << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace corvimo::test
