// The completion callback on its own, and a player whose audio module is missing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <set>

#include "audio/wave_buffer.h"
#include "audio_playback.h"
#include "shell/commands.h"

namespace corvimo::test {
namespace {

// A finished buffer as submit_audio_buffer makes it, with the input position position.
WaveBuffer* finished_buffer(uint32_t position, uint32_t generation) {
    auto* buffer = static_cast<WaveBuffer*>(std::malloc(sizeof(WaveBuffer) + 8));
    *buffer = WaveBuffer{};
    buffer->header.data = reinterpret_cast<char*>(buffer + 1);
    buffer->header.buffer_length = 8;
    buffer->header.user = position;
    buffer->input_generation = generation;
    return buffer;
}

void complete(WaveBuffer* buffer, unsigned message = wave::WOM_DONE) {
    wave_done_callback(nullptr, message, 0, reinterpret_cast<uintptr_t>(buffer), 0);
}

TEST(WaveDoneCallback, SetsTheClockFromTheStoredPositionAndCountsTheBufferOff) {
    struct Case { uint32_t position; double base; int32_t frames; int32_t clock; };
    const Case cases[] = {
        {0, 80000, 250, 1},            // the first block: frame 1
        {80000, 80000, 250, 251},      // the last: frames_remaining + 1
        {40000, 80000, 250, 126},
        {1, 3, 100, 34},               // truncated: 100 / 3 + 1 = 34.33
        {0xFFFFFFF0u, 1e10, 10, 5},    // the position read as an unsigned number
    };
    for (const Case& c : cases) {
        player.audio_base = c.base;
        player.frames_remaining = c.frames;
        player.buffers_in_flight = 3;
        complete(finished_buffer(c.position, input_generation));
        EXPECT_EQ(player.AudioClock, c.clock) << c.position << " of " << c.base;
        EXPECT_EQ(player.buffers_in_flight, 2);
    }
}

TEST(WaveDoneCallback, OnlyTheCompletionThatFreesTheEleventhPlaceSignalsAudio) {
    player.audio_base = 1000;
    player.frames_remaining = 10;
    struct Case { int32_t in_flight; bool signals; };
    for (const Case c : {Case{11, true}, Case{10, false}, Case{12, false}, Case{1, false}}) {
        audio_event.reset();
        player.buffers_in_flight = c.in_flight;
        complete(finished_buffer(0, input_generation));
        EXPECT_EQ(audio_event.wait(0), c.signals) << c.in_flight;
    }
    audio_event.set();
}

TEST(WaveDoneCallback, IgnoresOtherMessagesAndBuffersOfAnEarlierInput) {
    player.audio_base = 1000;
    player.frames_remaining = 100;
    player.AudioClock = 7;
    player.buffers_in_flight = 2;
    WaveBuffer* kept = finished_buffer(500, input_generation);
    complete(kept, wave::WOM_OPEN);
    complete(kept, wave::WOM_CLOSE);
    EXPECT_EQ(player.buffers_in_flight, 2);
    EXPECT_EQ(player.AudioClock, 7);
    std::free(kept);

    // A block decoded before a seek finishes after it: freed and counted, the clock untouched.
    complete(finished_buffer(900, input_generation - 1));
    EXPECT_EQ(player.buffers_in_flight, 1);
    EXPECT_EQ(player.AudioClock, 7);
}

class RecordingHost final : public CommandHost {
public:
    void check_menu_item(int command, bool checked) override { checks[command] = checked; }
    void grey_menu_item(int command) override { greyed.insert(command); }
    std::optional<std::string> choose_file() override { return std::nullopt; }
    void destroy_window() override {}

    std::map<int, bool> checks;
    std::set<int> greyed;
};

TEST(AudioModuleMissing, AudioIsOffAndGreyedAndThePlaybackKeepsTheTimeClock) {
    Watchdog watchdog(60);
    setenv("CORVIMO_AUDIO_MODULE", "/nonexistent/libcorvimo-mpegaudio.so", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    ASSERT_FALSE(load_audio_library());
    install_audio_thread();
    HeadlessUi ui;
    HeadlessDisplay display;
    services.ui = &ui;
    services.display = &display;
    display.open();
    RecordingHost host;
    ASSERT_TRUE(window_created(kSoundFilm, audio_library.available, host));
    EXPECT_FALSE(player.opt_audio);
    EXPECT_EQ(host.checks[CMD_AUDIO], false);
    EXPECT_EQ(host.greyed.count(CMD_AUDIO), 1u);

    // Even with the option set again, no audio thread can start without the module.
    player.opt_audio = true;
    ASSERT_TRUE(start_playback());
    EXPECT_TRUE(wait_until([] { return player.time_clock.load() && player.frame_counter > 3; }));
    stop_playback();
    EXPECT_EQ(audio_report().audio_buffers, 0u);
    window_destroyed();
    services = PlayerServices{};
    audio_hooks = AudioThreadHooks{};
}

}  // namespace
}  // namespace corvimo::test
