// corvimo-play from the outside: its errors, a full play and a scripted run with its report.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>

#include "avi_writer.h"
#include "run_program.h"

namespace corvimo::test {
namespace {

const std::string SMALL = std::string(CORVIMO_TEST_DATA) + "/playback/small-20.avi";
const std::string QCIF = std::string(CORVIMO_TEST_DATA) + "/playback/qcif-40.avi";

ProgramResult play(const std::string& arguments) {
    return run_program(quoted(bin("corvimo-play")) + " " + arguments + " 2>&1");
}

TEST(CorvimoPlay, ErrorsSayWhatIsWrongAndExitWithTwo) {
    struct Case {
        std::string arguments, says;
    };
    const Case cases[] = {
        {"", "no FILE given"},
        {"--bogus " + quoted(SMALL), "unknown option --bogus"},
        {"--snapshot-at 12 " + quoted(SMALL), "--snapshot-at takes FRAME:PNG"},
        {"--script 'play; jump' " + quoted(SMALL), "unknown command \"jump\""},
        {"--script 'wait soon' " + quoted(SMALL), "wait takes a number"},
        {quoted(testing::TempDir() + "/missing.avi"), "Cannot open"},
    };
    for (const Case& c : cases) {
        const ProgramResult r = play(c.arguments);
        EXPECT_EQ(r.status, 2) << c.arguments;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << c.arguments << ": " << r.output;
    }
}

TEST(CorvimoPlay, PlaysAFilmOnceAndReportsEveryFrame) {
    const std::string png =
        testing::TempDir() + "/corvimo-play-" + std::to_string(getpid()) + ".png";
    std::remove(png.c_str());
    const ProgramResult r = play("--report --snapshot-at 5:" + quoted(png) + " " + quoted(SMALL));
    ASSERT_EQ(r.status, 0) << r.output;
    auto v = key_values(r.output);
    EXPECT_EQ(v["frames_decoded"], "20");
    EXPECT_EQ(v["frames_shown"], std::to_string(20 - std::stoi(v["frames_skipped_unseen"])));
    EXPECT_EQ(v["playbacks"], "1");
    EXPECT_EQ(v["end_reason"], "end-of-file");
    EXPECT_EQ(v["seeks"], "0");
    EXPECT_LE(std::stoi(v["sync_max"]), 0);
    EXPECT_GE(std::stoi(v["sync_min"]), -2);
    EXPECT_GE(std::stoi(v["play_ms"]), 700);  // 20 frames at 25 per second
    const Bytes image = read_file(png);
    ASSERT_GT(image.size(), 8u);
    EXPECT_EQ(image[1], 'P');

    const ProgramResult never = play("--snapshot-at 99:" + quoted(png) + " " + quoted(SMALL));
    EXPECT_EQ(never.status, 1);
    EXPECT_NE(never.output.find("frame 99 was never shown"), std::string::npos) << never.output;
}

// The script command clean is the window's Clean Video: the film is loaded afresh and its
// pictures are shown filtered, in other colours.
TEST(CorvimoPlay, TheScriptCommandCleanShowsOtherPictures) {
    const std::string base = testing::TempDir() + "/corvimo-clean-" + std::to_string(getpid());
    Bytes images[2];
    for (int clean = 0; clean < 2; ++clean) {
        const std::string png = base + std::to_string(clean) + ".png";
        const ProgramResult r =
            play(std::string("--report --script '") + (clean ? "clean; " : "") +
                 "play; wait-end' --snapshot-at 5:" + quoted(png) + " " + quoted(QCIF));
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(key_values(r.output)["end_reason"], "end-of-file");
        images[clean] = read_file(png);
        std::remove(png.c_str());
        ASSERT_GT(images[clean].size(), 8u);
    }
    EXPECT_NE(images[0], images[1]);
}

TEST(CorvimoPlay, AScriptWithPauseSeekAndFastForward) {
    // Fast forward, a step of three frames per frame period, reaches the end of the film.
    const std::string sample = std::string(CORVIMO_SAMPLES) + "/corvimo-demo.avi";
    const ProgramResult r = play("--report --script 'play; wait 300; pause; wait 100; pause; "
                                 "forward; ff; wait-end; play; wait 100; stop' " +
                                 quoted(sample));
    ASSERT_EQ(r.status, 0) << r.output;
    auto v = key_values(r.output);
    EXPECT_EQ(v["playbacks"], "2");
    EXPECT_EQ(v["end_reason"], "stop");
    EXPECT_EQ(v["seeks"], "1");
    EXPECT_GT(std::stoi(v["fast_forward_steps"]), 10);
    EXPECT_GT(std::stoi(v["seek_frames"]), 0);
}

// SIGTERM and SIGINT while the sound plays end the program at once through its quit path: the
// report is printed, and the status tells the signal.
TEST(CorvimoPlay, ASignalEndsItAtOnceThroughItsQuitPath) {
    const std::string sample = std::string(CORVIMO_SAMPLES) + "/corvimo-demo.avi";
    for (const char* signal : {"TERM", "INT"}) {
        const auto start = std::chrono::steady_clock::now();
        // The shell runs the player in the background with SIGINT ignored unless it is asked
        // to keep it: set -m gives the player a process group and its default handlers.
        const ProgramResult r = run_program(
            "set -m; " + quoted(bin("corvimo-play")) + " --report " + quoted(sample) +
            " 2>&1 & p=$!; sleep 1; kill -" + signal + " $p; wait $p; echo \"status: $?\"");
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        auto v = key_values(r.output);
        EXPECT_EQ(v["status"], signal == std::string("TERM") ? "143" : "130") << r.output;
        EXPECT_EQ(v["end_reason"], "stop") << r.output;
        EXPECT_LT(seconds, 5.0) << "the 10 s film played on";
    }
}

// A film with B-VOPs and sound: every picture of its 76 frames taken in its slot, in step with
// the sound.
TEST(CorvimoPlay, AFilmWithBVopsAndSoundPlaysToItsEndInStep) {
    const std::string film = std::string(CORVIMO_TEST_DATA) + "/bframes/bf2_sound_320x240.avi";
    const ProgramResult r = play("--report " + quoted(film));
    ASSERT_EQ(r.status, 0) << r.output;
    auto v = key_values(r.output);
    EXPECT_EQ(v["end_reason"], "end-of-file");
    EXPECT_EQ(std::stoi(v["frames_shown"]) + std::stoi(v["frames_skipped_unseen"]), 76);
    EXPECT_LE(std::stoi(v["sync_p99"]), 2);
    EXPECT_GE(std::stoi(v["sync_min"]), -2);
}

}  // namespace
}  // namespace corvimo::test
