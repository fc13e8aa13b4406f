// Test helpers: the player's engine with its audio thread, headless display and UI, wave output
// through SDL's dummy or disk driver, and the PCM the module makes of a film's audio.
#pragma once

#include "waits.h"
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio_library.h"
#include "audio/audio_thread.h"
#include "audio_session.h"
#include "avi/avi_reader.h"
#include "platform/display.h"
#include "platform/ui.h"
#include "playback/film_loading.h"
#include "playback/frame_queue.h"
#include "playback/playback_thread.h"
#include "playback/player_state.h"
#include "playback/transport.h"

namespace corvimo::test {

inline const std::string SOUND_FILM = std::string(CORVIMO_TEST_DATA) + "/audio/sound-3s.avi";

inline std::string temp_path(const std::string& name) {
    return testing::TempDir() + "/corvimo-audio-" + std::to_string(getpid()) + "-" + name;
}

// The film's audio bytes from byte `from` (as the reader enters there) to the end.
inline std::vector<unsigned char> film_audio(const std::string& path, int from = 0) {
    std::vector<unsigned char> bytes;
    AviReader* reader = AviReader::create(path);
    if (reader && reader->open() == 1) {
        reader->seek_audio(from);
        unsigned char piece[8192];
        for (int n; (n = reader->read_audio(piece, sizeof piece)) > 0;)
            bytes.insert(bytes.end(), piece, piece + n);
    }
    AviReader::destroy(reader);
    return bytes;
}

// Interleaved stereo sample frames, as 32-bit words, leaving out those that are all zero: wave
// output plays silence wherever no buffer is queued, so only the sound itself is compared.
inline std::vector<uint32_t> sounding_frames(const unsigned char* pcm, size_t bytes) {
    std::vector<uint32_t> frames;
    for (size_t i = 0; i + 4 <= bytes; i += 4) {
        const uint32_t f = uint32_t(pcm[i]) | uint32_t(pcm[i + 1]) << 8 |
                           uint32_t(pcm[i + 2]) << 16 | uint32_t(pcm[i + 3]) << 24;
        if (f != 0) frames.push_back(f);
    }
    return frames;
}

inline std::vector<uint32_t> sounding_frames(const std::vector<int16_t>& pcm) {
    return sounding_frames(reinterpret_cast<const unsigned char*>(pcm.data()), pcm.size() * 2);
}

// What the module makes of these audio bytes fed 8,192 at a time, as the audio thread feeds them.
inline std::vector<uint32_t> module_frames(const std::vector<unsigned char>& audio) {
    return sounding_frames(decode_stream(audio, 8192).pcm);
}

// The longest run of silent sample frames in a PCM file between sound, in milliseconds at 44.1 HZ.
inline double longest_inner_silence_ms(const std::vector<unsigned char>& pcm) {
    size_t run = 0, longest = 0;
    bool sounded = false;
    for (size_t i = 0; i + 4 <= pcm.size(); i += 4) {
        const bool silent = !(pcm[i] | pcm[i + 1] | pcm[i + 2] | pcm[i + 3]);
        if (silent) {
            run += 1;
        } else {
            if (sounded) longest = std::max(longest, run);
            sounded = true;
            run = 0;
        }
    }
    return double(longest) * 1000.0 / 44100.0;
}

struct ShownFrame {
    int frame;
    double av_ms;  // picture time minus the film time of the sound played, when it was shown
};

class AudioObserver final : public PlaybackObserver {
public:
    void frame_decoded(int frame, FrameFate fate, int) override {
        std::lock_guard lock(mutex);
        decoded.push_back(frame);
        if (fate == FrameFate::shown) shown.push_back({frame, frame * 40.0 - audio_played_ms()});
    }
    void playback_started() override {
        std::lock_guard lock(mutex);
        started_at = std::chrono::steady_clock::now();
    }
    void playback_ended(EndReason reason) override {
        std::lock_guard lock(mutex);
        ended_at = std::chrono::steady_clock::now();
        reasons.push_back(reason);
        ended += 1;
    }
    void seek_landed(int frame) override { landed = frame; }
    // Slows fast forward down to a pace a test can follow.
    void fast_forward_step_taken() override {
        fast_forward_steps += 1;
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }

    std::mutex mutex;
    std::vector<int> decoded;  // every frame decoded, whatever became of it
    std::vector<ShownFrame> shown;
    std::vector<EndReason> reasons;
    std::chrono::steady_clock::time_point started_at, ended_at;
    std::atomic<int> ended{0}, fast_forward_steps{0}, landed{0};
};

// The engine with the audio thread installed; SDL's driver as the test sets it.
class AudioPlaybackTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(load_audio_library());
        install_audio_thread();
        services.ui = &ui;
        services.display = &display;
        services.observer = &observer;
        display.open();
    }
    void TearDown() override {
        close_player();
        queue_flush();
        services = PlayerServices{};
        audio_hooks = AudioThreadHooks{};
        player.fast_forward = player.paused = false;
        player.opt_audio = true;
    }
    // SDL's disk driver, writing what reaches the device to a file of this test.
    std::string use_disk_driver() {
        const std::string path = temp_path("device.pcm");
        std::remove(path.c_str());
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);
        return path;
    }
    bool load(const std::string& path) {
        set_current_path(path);
        load_file();
        return film_loaded();
    }
    // Plays the loaded film; commands run while it plays; waits for its end.
    template <class Commands>
    void play(Commands commands) {
        ASSERT_TRUE(start_playback());
        ASSERT_TRUE(wait_until([] { return player.playback_thread_id != 0; }));
        commands();
        ASSERT_TRUE(wait_until([this] { return observer.ended > 0; }, 30000));
        wait_for_playback_thread();
    }
    std::vector<ShownFrame> shown() {
        std::lock_guard lock(observer.mutex);
        return observer.shown;
    }

    Watchdog watchdog{90};
    HeadlessDisplay display;
    HeadlessUi ui;
    AudioObserver observer;
};

}  // namespace corvimo::test
