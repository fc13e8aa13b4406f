#pragma once
// The options, flags, counters and clocks that the window, reader, playback and audio threads
// share, and the services the engine asks of the program around it. Which thread writes each of
// them, which lock guards what and the one lock order: playback/README.md.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "platform/sync.h"

namespace corvimo {

class Ui;
class Display;
struct AviReader;

// Woken at every change that a waiting thread of the engine may wait for: a flag below, a frame
// queued or taken, a thread's end, a seek. Every wait of the engine is on it (or on an Event),
// with a time-out, so it also ends if a change is never announced.
extern Wakeup engine_wakeup;

// A flag whose every change wakes the engine's waits.
class WakingFlag {
public:
    explicit WakingFlag(bool value) : value_(value) {}
    WakingFlag(const WakingFlag&) = delete;
    WakingFlag& operator=(const WakingFlag&) = delete;

    operator bool() const { return value_.load(); }
    bool load() const { return value_.load(); }
    bool operator=(bool value) {
        value_.store(value);
        engine_wakeup.notify();
        return value;
    }
    // Negates the flag in one step; returns the value it had.
    bool flip() {
        bool was = value_.load();
        while (!value_.compare_exchange_weak(was, !was)) {
        }
        engine_wakeup.notify();
        return was;
    }

private:
    std::atomic<bool> value_;
};

// Every value one thread writes while another reads it is atomic, so it is read and written
// whole (audio_base included).
struct PlayerState {
    std::atomic<bool> opt_rotate{false};
    std::atomic<bool> opt_audio{true};
    std::atomic<bool> opt_keepalive{false};
    std::atomic<bool> opt_double{false};
    std::atomic<bool> opt_clean_video{false};

    WakingFlag paused{false};
    WakingFlag stop_requested{false};
    WakingFlag stop_reading{false};
    WakingFlag fast_forward{false};
    std::atomic<bool> bar_hidden{false};

    std::atomic<int32_t> frame_counter{0};
    std::atomic<int32_t> frames_remaining{0};
    std::atomic<int32_t> frames_read{0};
    std::atomic<int32_t> AudioClock{0};
    // The clock in film ms from the starting point, as the playback loop last read it.
    std::atomic<double> clock_ms{0.0};
    // Steady-clock time (ns) of the last resume: the sound is not judged stalled just after it.
    std::atomic<int64_t> resumed_ns{0};
    std::atomic<double> audio_base{0.0};
    std::atomic<int32_t> buffers_in_flight{0};

    std::atomic<int16_t> frame_width{0};
    std::atomic<int16_t> frame_height{0};

    // Nonzero while that thread runs: a number given to each thread as it is started.
    std::atomic<uint32_t> reader_thread_id{0};
    std::atomic<uint32_t> playback_thread_id{0};
    // Set for the length of a playback that the tick count paces (Audio off, or no audio
    // thread could be started); clear while nothing plays and while the audio clock paces it.
    std::atomic<bool> time_clock{false};
    std::atomic<int> keepalive_timer{0};
};

extern PlayerState player;

// The longest path current_path holds, in characters (200 with the terminating null).
inline constexpr int CURRENT_PATH_CHARACTERS = 199;

// current_path: the file load_file opens. A path of more than CURRENT_PATH_CHARACTERS
// characters (UTF-8) is refused: the function returns false and current_path stays as it was.
bool set_current_path(const std::string& path);
std::string current_path();

// Why a playback ended.
enum class EndReason { end_of_file, stop, no_more_frames };
const char* end_reason_name(EndReason reason);

// What happened to a decoded frame.
enum class FrameFate {
    shown,    // decoded onto the display surface
    unseen,   // decoded without picture output: behind the clock
    flushed,  // decoded without picture output as the queue was emptied
    fast_forward_unseen,
    fast_forward_shown,
};

// Told of what the engine does; called from the engine's threads, so it must be thread-safe.
class PlaybackObserver {
public:
    virtual ~PlaybackObserver() = default;
    // frame: its number in the file; sync: frame_counter minus the clock as the playback loop
    // saw it before showing the frame (0 for other fates).
    virtual void frame_decoded(int frame, FrameFate fate, int sync) = 0;
    virtual void playback_started() = 0;
    virtual void playback_ended(EndReason reason) = 0;
    virtual void seek_landed(int frame) = 0;
    virtual void fast_forward_step_taken() = 0;
    // A frame the decoder gave up on (code: the decoder's exit code); the picture before it stays.
    virtual void frame_damaged(int frame, int code) {
        (void)frame;
        (void)code;
    }
};

// What the program around the engine provides. Set before the first load, kept for the process.
struct PlayerServices {
    Ui* ui = nullptr;
    Display* display = nullptr;
    // The millisecond tick count of the time clock.
    std::function<uint32_t()> tick_source = [] { return tick_count(); };
    // How long a pause waits before it takes effect, in milliseconds.
    uint32_t pause_settle_ms = 1000;
    // The KeepAlive timer: start returns its id (0 when there is none), kill ends it.
    std::function<int()> start_keepalive_timer;
    std::function<void(int)> kill_keepalive_timer;
    PlaybackObserver* observer = nullptr;
};

extern PlayerServices services;

// The audio thread, filled in by the audio module. Without it every playback uses the time clock.
struct AudioThreadHooks {
    // Starts this playback's audio thread; false when none was started.
    std::function<bool()> start;
    // Waits until the audio thread started by start() has ended.
    std::function<void()> wait_end;
    // Close and reopen the running audio thread's decoder input (seek, end of fast forward).
    std::function<void()> input_close;
    std::function<void()> input_open;
    // Where the sound heard stands (see SoundPosition, playback/clock.h).
    std::function<void(struct SoundPosition&)> position;
};

extern AudioThreadHooks audio_hooks;

// The events that say a thread has ended. Each wait is for the thread started last (see Event).
extern Event stopped_event;       // "Stopped": the playback thread, before its reload
extern Event stopped_read_event;  // "StoppedRead": the reader thread, at its end

// A number for a thread about to start: nonzero, never the same twice in a row.
uint32_t next_thread_id();

}  // namespace corvimo
