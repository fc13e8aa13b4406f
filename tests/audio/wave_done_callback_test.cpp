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

// A finished buffer as submit_audio_buffer makes it.
WaveBuffer* finished_buffer() {
    // One malloc block holds the struct and its 8 data bytes, so a single std::free releases both.
    auto* buffer = static_cast<WaveBuffer*>(std::malloc(sizeof(WaveBuffer) + 8));
    *buffer = WaveBuffer{};
    buffer->header.data = reinterpret_cast<char*>(buffer + 1);
    buffer->header.buffer_length = 8;
    return buffer;
}

// The buffer's address travels as an integer in the fourth argument.
void complete(WaveBuffer* buffer, unsigned message = wave::WOM_DONE) {
    wave_done_callback(nullptr, message, 0, reinterpret_cast<uintptr_t>(buffer), 0);
}

TEST(WaveDoneCallback, OnlyTheCompletionThatFreesTheEleventhPlaceSignalsAudio) {
    struct Case {
        int32_t in_flight;
        bool signals;
    };
    // The count must go from 11 to exactly 10 to signal: 10 to 9 and 12 to 11 stay silent.
    for (const Case c : {Case{11, true}, Case{10, false}, Case{12, false}, Case{1, false}}) {
        // The event is global, so a signal left by an earlier case could pass for this one's.
        audio_event.reset();
        player.buffers_in_flight = c.in_flight;
        complete(finished_buffer());
        EXPECT_EQ(player.buffers_in_flight, c.in_flight - 1);
        EXPECT_EQ(audio_event.wait(0), c.signals) << c.in_flight;
    }
    // The last case expects no signal, so the shared event is set again before the test ends.
    audio_event.set();
}

TEST(WaveDoneCallback, IgnoresOtherMessages) {
    player.buffers_in_flight = 2;
    WaveBuffer* kept = finished_buffer();
    complete(kept, wave::WOM_OPEN);
    complete(kept, wave::WOM_CLOSE);
    EXPECT_EQ(player.buffers_in_flight, 2);
    // Neither message counted as a completion, so the buffer is still the test's to free.
    std::free(kept);
}

// Stands in for the window: keeps the last check state of each command and the set of greyed ones.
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
    // Set before the load below, which has to fail on this path; the 1 replaces a value already in
    // the environment.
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
    ASSERT_TRUE(window_created(SOUND_FILM, audio_library.available, host));
    EXPECT_FALSE(player.opt_audio);
    EXPECT_EQ(host.checks[CMD_AUDIO], false);
    EXPECT_EQ(host.greyed.count(CMD_AUDIO), 1u);

    // Even with the option set again, no audio thread can start without the module.
    player.opt_audio = true;
    ASSERT_TRUE(start_playback());
    // A frame counter past 3 shows that playback advances while the time clock is in use.
    EXPECT_TRUE(wait_until([] { return player.time_clock.load() && player.frame_counter > 3; }));
    stop_playback();
    EXPECT_EQ(audio_report().audio_buffers, 0u);
    window_destroyed();
    // The services point at the local ui and display, so they are cleared before those go out of
    // scope.
    services = PlayerServices{};
    audio_hooks = AudioThreadHooks{};
}

}  // namespace
}  // namespace corvimo::test
