// The picture keeps to the sound heard: films with a flash and a beep every second, made by
// bench/make-av-films.py at test time, played by corvimo-play to their end.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>

#include "avi_writer.h"
#include "run_program.h"

namespace corvimo::test {
namespace {

const std::string FILMS = testing::TempDir() + "/corvimo-av-" + std::to_string(getpid());

// The films, 5 seconds each, made once for the tests of this process.
const std::string& film(const std::string& name) {
    static std::map<std::string, std::string> made;
    if (!made.count(name)) {
        const ProgramResult r =
            run_program(quoted(std::string(CORVIMO_SOURCE_DIR) + "/bench/make-av-films.py") + " " +
                        quoted(FILMS) + " --seconds 5 " + name + " 2>&1");
        EXPECT_EQ(r.status, 0) << r.output;
        made[name] = FILMS + "/" + name + ".avi";
    }
    return made[name];
}

// Plays the film to its end with SDL's disk driver writing what the device played to pcm.
// With a script, its commands play the film instead; with a trace, the trace is written there.
std::map<std::string, std::string> play(const std::string& path, const std::string& pcm,
                                        const std::string& script = "",
                                        const std::string& trace = "") {
    std::string commands = script.empty() ? "" : " --script " + quoted(script);
    if (!trace.empty()) commands += " --trace " + quoted(trace);
    const ProgramResult r = run_program(
        "env SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=" + quoted(pcm) + " " +
        quoted(bin("corvimo-play")) + " --report" + commands + " " + quoted(path) + " 2>/dev/null");
    EXPECT_EQ(r.status, 0) << r.output;
    return key_values(r.output);
}

// Where the first beep begins in what the device played, in ms of device time.
double first_beep_ms(const std::string& pcm, int channels, int rate) {
    const Bytes bytes = read_file(pcm);
    for (size_t i = 0; i + 1 < bytes.size(); i += 2 * size_t(channels)) {
        const int16_t sample = int16_t(bytes[i] | bytes[i + 1] << 8);
        if (std::abs(sample) > 16000) return double(i / (2 * size_t(channels))) * 1000.0 / rate;
    }
    return -1;
}

// The report's figures: the sound heard against each frame as it is shown, the gaps between
// shown frames. With a clock that followed the compressed bytes, VBR sound put the picture up
// to 300 ms ahead, and sound 3 s short of the picture made it drift and end 3 s early.
TEST(AvSync, VbrSoundAndSoundShorterThanThePictureKeepTheirBars) {
    for (const char* name : {"vbr_25", "short_audio"}) {
        SCOPED_TRACE(name);
        auto v = play(film(name), FILMS + "/" + name + ".pcm");
        EXPECT_EQ(v["end_reason"], "end-of-file");
        EXPECT_GE(std::stoi(v["frames_decoded"]), 125);
        EXPECT_EQ(v["frames_shown"], v["frames_decoded"]);
        EXPECT_EQ(v["frames_skipped_unseen"], "0");
        // The whole film's length, with the last frame's period and some slack for start-up.
        EXPECT_GE(std::stoi(v["play_ms"]), 4900);
        EXPECT_LE(std::stoi(v["play_ms"]), 5600);
        // Sound after the picture (ms): within -15 .. 45 at the extremes but for a busy
        // machine's slack, within 10 at the median.
        EXPECT_LE(std::abs(std::stod(v["av_median_ms"])), 10.0);
        EXPECT_GE(std::stod(v["av_p01_ms"]), -30.0);
        EXPECT_LE(std::stod(v["av_p99_ms"]), 45.0);
        EXPECT_LE(std::stod(v["frame_gap_error_median_ms"]), 5.0);
    }
}

// A sound stream header's dwStart of 19 MPEG audio frames (496 ms) moves the sound: the beep
// of second 1 is the first the sound holds, and it is heard a second after the beep of second 0
// of the same film without the offset.
TEST(AvSync, AStreamHeadersStartMovesTheFirstSound) {
    const std::string plain_pcm = FILMS + "/plain.pcm", late_pcm = FILMS + "/late.pcm";
    play(film("cbr_25"), plain_pcm);
    auto v = play(film("late_500"), late_pcm);
    // The picture starts at once, while the silence before the sound plays: nothing skipped.
    EXPECT_EQ(v["frames_skipped_unseen"], "0");
    EXPECT_EQ(v["frames_shown"], v["frames_decoded"]);
    const double plain = first_beep_ms(plain_pcm, 2, 44100);
    const double late = first_beep_ms(late_pcm, 2, 44100);
    ASSERT_GE(plain, 0);
    ASSERT_GE(late, 0);
    EXPECT_NEAR(late - plain, 1000.0, 40.0);
}

// A pause stops the sound with the picture: the device stands still while paused, so the
// picture stops too (before, the sound already handed to the device played on for some 300 ms
// and the picture followed it, 7 frames), and after it both go on in step.
TEST(AvSync, APauseStopsTheSoundWithThePicture) {
    const std::string trace = FILMS + "/paused.trace";
    auto v = play(film("cbr_25"), FILMS + "/paused.pcm",
                  "play; wait 2200; pause; wait 1500; pause; wait-end; quit", trace);
    EXPECT_EQ(v["end_reason"], "end-of-file");
    EXPECT_EQ(v["frames_shown"], v["frames_decoded"]);
    EXPECT_EQ(v["frames_skipped_unseen"], "0");
    EXPECT_LE(std::abs(std::stod(v["av_median_ms"])), 10.0);
    EXPECT_GE(std::stod(v["av_p01_ms"]), -30.0);
    EXPECT_LE(std::stod(v["av_p99_ms"]), 45.0);
    // Between the two pause commands: the frame of the device buffer last handed, at most.
    const Bytes text = read_file(trace);
    std::istringstream lines(std::string(text.begin(), text.end()));
    int pauses = 0, shown_paused = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.find("command pause") != std::string::npos) ++pauses;
        if (pauses == 1 && line.find(" shown ") != std::string::npos) ++shown_paused;
    }
    EXPECT_EQ(pauses, 2);
    EXPECT_LE(shown_paused, 1);
}

}  // namespace
}  // namespace corvimo::test
