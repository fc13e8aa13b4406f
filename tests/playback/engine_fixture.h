#pragma once
// The playback engine under test: headless display and UI, a fake tick count, an observer that
// records every decoded frame, and films made from the bundled sample's frames.
#include "waits.h"
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "avi/avi_reader.h"
#include "avi_writer.h"
#include "platform/display.h"
#include "platform/ui.h"
#include "playback/clock.h"
#include "playback/film_loading.h"
#include "playback/frame_queue.h"
#include "playback/player_state.h"
#include "playback/transport.h"
#include "run_program.h"

namespace corvimo::test {

inline const std::string SAMPLE = std::string(CORVIMO_SAMPLES) + "/corvimo-demo.avi";
inline const std::string QCIF = std::string(CORVIMO_TEST_DATA) + "/playback/qcif-40.avi";
inline const std::string SMALL = std::string(CORVIMO_TEST_DATA) + "/playback/small-20.avi";

// A file name of this test process alone: tests run in parallel processes.
inline std::string temp_path(const std::string& name) {
    return testing::TempDir() + "/corvimo-playback-" + std::to_string(getpid()) + "-" + name;
}

struct Decoded {
    int frame;
    FrameFate fate;
    int sync;
};

class RecordingObserver final : public PlaybackObserver {
public:
    explicit RecordingObserver(const HeadlessDisplay& display) : display_(display) {}

    void capture(int frame) {
        std::lock_guard lock(mutex);
        wanted.insert(frame);
    }
    void frame_decoded(int frame, FrameFate fate, int sync) override {
        if (on_decoded) on_decoded();
        std::lock_guard lock(mutex);
        decoded.push_back({frame, fate, sync});
        if ((fate == FrameFate::shown || fate == FrameFate::fast_forward_shown) &&
            wanted.count(frame) && !captured.count(frame)) {
            captured[frame].assign(display_.surface(),
                                   display_.surface() +
                                       size_t(display_.width()) * display_.height());
        }
    }
    void playback_started() override { started += 1; }
    void playback_ended(EndReason reason) override {
        std::lock_guard lock(mutex);
        reasons.push_back(reason);
        ended += 1;
    }
    void seek_landed(int frame) override {
        std::lock_guard lock(mutex);
        seeks.push_back(frame);
    }
    void fast_forward_step_taken() override { fast_forward_steps += 1; }

    std::vector<Decoded> decodes() {
        std::lock_guard lock(mutex);
        return decoded;
    }
    std::vector<int> frames_with(FrameFate fate) {
        std::vector<int> frames;
        for (const Decoded& d : decodes())
            if (d.fate == fate) frames.push_back(d.frame);
        return frames;
    }
    int count(FrameFate fate) { return int(frames_with(fate).size()); }
    void clear() {
        std::lock_guard lock(mutex);
        decoded.clear();
    }

    std::function<void()> on_decoded;  // set before the playback starts
    std::mutex mutex;
    std::vector<Decoded> decoded;
    std::set<int> wanted;
    std::map<int, Surface> captured;
    std::vector<EndReason> reasons;
    std::vector<int> seeks;
    std::atomic<int> started{0}, ended{0}, fast_forward_steps{0};

private:
    const HeadlessDisplay& display_;
};

// The queue's list and its slots agree: every listed slot is in use, and nothing else is.
inline void expect_queue_consistent() {
    std::lock_guard lock(queue_lock);
    int listed = 0;
    for (FrameSlot* s = frame_queue.head; s && listed <= FRAME_SLOTS; s = s->next, ++listed)
        EXPECT_NE(s->in_use, 0);
    int in_use = 0;
    for (const FrameSlot& s : frame_slots) in_use += s.in_use != 0;
    EXPECT_EQ(listed, frame_queue.count);
    EXPECT_EQ(in_use, frame_queue.count);
    EXPECT_LE(frame_queue.count, FRAME_SLOTS);
}

// The frames of a film, read through the AVI reader.
inline std::vector<Bytes> film_frames(const std::string& path) {
    std::vector<Bytes> frames;
    AviReader* reader = AviReader::create(path);
    if (reader && reader->open() == 1) {
        for (int i = 0; i < reader->frame_count; ++i) {
            Bytes b(size_t(reader->largest_frame));
            int n = reader->next_video_frame(b.data(), int32_t(b.size()));
            b.resize(size_t(std::max(n, 0)));
            frames.push_back(b);
        }
    }
    AviReader::destroy(reader);
    return frames;
}

// An AVI file of these frames (320 x 240, 25 frames per second), keyframe flags on the intra
// frames when marked, with the given index.
inline std::string write_film(const std::string& name, const std::vector<Bytes>& frames,
                              IndexKind index, bool mark_keyframes, int width = 320,
                              int height = 240) {
    AviLayout layout;
    layout.streams.push_back(
        video_stream(uint32_t(width), uint32_t(height), uint32_t(frames.size())));
    for (const Bytes& f : frames) {
        bool intra = false;
        for (size_t i = 0; i + 4 < f.size(); ++i)
            if (f[i] == 0 && f[i + 1] == 0 && f[i + 2] == 1 && f[i + 3] == 0xB6) {
                intra = (f[i + 4] >> 6) == 0;
                break;
            }
        layout.movi.push_back({"00dc", f, mark_keyframes && intra ? AVI_KEYFRAME_FLAG : 0u});
    }
    layout.index = index;
    const std::string path = temp_path(name);
    write_file(path, build_avi(layout).bytes);
    return path;
}

// The film's pictures in display order as corvimo-decode converts them with mode 5: w x h
// pixels each.
inline std::vector<uint16_t> decoded_frames(const std::string& film) {
    const std::string out = temp_path("frames.rgb565");
    const ProgramResult r = run_program(quoted(bin("corvimo-decode")) + " --rgb565 " + quoted(out) +
                                        " --mode 5 " + quoted(film));
    EXPECT_EQ(r.status, 0) << r.output;
    const Bytes bytes = read_file(out);
    std::vector<uint16_t> pixels(bytes.size() / 2);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = uint16_t(bytes[2 * i] | bytes[2 * i + 1] << 8);
    return pixels;
}

inline std::vector<uint16_t> frame_of(const std::vector<uint16_t>& all, int frame, int w, int h) {
    const size_t size = size_t(w) * h;
    if (all.size() < (frame + 1) * size) return {};
    return std::vector<uint16_t>(all.begin() + frame * size, all.begin() + (frame + 1) * size);
}

class EngineTest : public ::testing::Test {
protected:
    EngineTest() : observer(display) {}

    void SetUp() override {
        services.ui = &ui;
        services.display = &display;
        services.observer = &observer;
        services.tick_source = [this] { return now.load(); };
        services.pause_settle_ms = 20;
        display.open();
    }
    void TearDown() override {
        close_player();
        queue_flush();
        services = PlayerServices{};
        player.opt_rotate = player.opt_double = player.opt_keepalive = false;
        player.opt_clean_video = player.fast_forward = player.paused = false;
        player.opt_audio = true;
    }
    bool load(const std::string& path) {
        set_current_path(path);
        load_file();
        return film_loaded();
    }
    // The time clock runs fast: the fake tick count follows real time times factor.
    void run_clock_fast(int factor) {
        fast_clock_ = std::thread([this, factor] {
            while (!stop_clock_) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                now += uint32_t(factor);
            }
        });
    }
    // The time clock moves only while the playback holds for it: a millisecond at a time, until
    // the frame it waits for is due. Unlike a clock that runs with time, it never leaves a
    // playback behind, however slowly a busy machine runs it.
    void run_clock_while_held() {
        fast_clock_ = std::thread([this] {
            while (!stop_clock_) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                if (player.playback_thread_id != 0 &&
                    player.frame_counter > frame_at(time_clock_ms(now), film_frame_rate()))
                    now += 1;
            }
        });
    }
    ~EngineTest() override {
        stop_clock_ = true;
        if (fast_clock_.joinable()) fast_clock_.join();
    }

    HeadlessDisplay display;
    HeadlessUi ui;
    RecordingObserver observer;
    std::atomic<uint32_t> now{100000};

private:
    std::atomic<bool> stop_clock_{false};
    std::thread fast_clock_;
};

}  // namespace corvimo::test
