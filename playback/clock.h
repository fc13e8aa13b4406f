#pragma once
// The playback clock and the sync rule's arithmetic. The clock is film time in milliseconds from
// the starting point (the frame at which frame_counter was last 0); AudioClock is the frame that
// time has reached. With sound it is the time of the sound heard; without, the time clock.
#include <cstdint>
#include <optional>

namespace corvimo {

struct VolHeader;

// A double truncated toward zero into 32 bits; values beyond the range give its ends, NaN 0.
int32_t truncate_to_int32(double value);

// The frame whose time film_ms has reached: floor(film_ms x frames_per_second / 1000).
int32_t frame_at(double film_ms, double frames_per_second);
// The film time at which frame begins.
double frame_ms(int32_t frame, double frames_per_second);

// Frame rates a stream header may give; beyond them the rate is taken as a fault.
inline constexpr double MIN_FRAME_RATE = 0.5;
inline constexpr double MAX_FRAME_RATE = 500.0;
inline constexpr double FALLBACK_FRAME_RATE = 25.0;
// The rate to play at: the header's when it lies within the bounds, else the layer's fixed rate
// (vop_time_increment_resolution / fixed_vop_time_increment, when fixed_vop_rate is set) when it
// gives one within them, else 25. source, when given, is told which of the three it was.
enum class FrameRateSource { header, vol, fallback };
double playing_frame_rate(double header_rate, const VolHeader& vol,
                          FrameRateSource* source = nullptr);

// The time clock: film ms from the starting point by the tick count, kept across pauses.
// start: the clock stands at at_ms and runs from now unless paused.
void time_clock_start(uint32_t now, double at_ms, bool running);
void time_clock_pause(uint32_t now);
// Runs on from now; resumed_ns becomes the steady-clock time of the resume.
void time_clock_resume(uint32_t now);
double time_clock_ms(uint32_t now);

// The count from the playback's starting point (frame_counter, frames_remaining), resumed_ns and
// the time clock change together under one lock, the count lock, so the playback loop never sees
// the count of one starting point against the clock or remainder of another. Each count is an
// atomic of PlayerState as well, so one of them alone may be read at any time.
//
// A new starting point with remaining frames to play (nullopt: frames_remaining stays):
// frame_counter 0, the time clock at 0 from now, running (and resumed_ns now) if running is set.
void restart_count(std::optional<int32_t> remaining, uint32_t now, bool running);
// frame_counter += frames.
void count_frames(int32_t frames);
struct CountReading {
    int32_t frame_counter = 0;
    int32_t frames_remaining = 0;
    double time_ms = 0.0;  // the time clock at the tick asked for
};
// The count and the time clock at now, as one reading.
CountReading read_count(uint32_t now);
// The count has reached the frames that remain: the film has played to its end.
bool played_to_end();

// Where the sound heard stands, as the audio thread reports it.
struct SoundPosition {
    // Film time of the sound heard now, in ms from the film's first frame.
    double film_ms = 0.0;
    // Steady-clock time (ns) until which the sound handed to the device plays; at or after it
    // the sound stands still. The time the sound's input started when none has come yet.
    int64_t end_ns = 0;
    // No more sound will come: the audio has ended or the audio thread has.
    bool ended = false;
};

// The audio clock as the playback loop reads it: the sound's position while the sound moves.
// When the sound has ended, or has stood still for stall_ms while not paused, the clock goes on
// from the sound's last sample by the time clock; it comes back to the sound when that moves.
class SoundFollower {
public:
    explicit SoundFollower(double stall_ms) : stall_ns_(int64_t(stall_ms * 1e6)) {}
    // origin_ms: the film time of the starting point. Returns the clock in ms from it.
    double clock_ms(const SoundPosition& sound, double origin_ms, int64_t now_ns, uint32_t tick,
                    bool paused);
    bool going_on() const { return going_on_; }

private:
    const int64_t stall_ns_;
    bool going_on_ = false;
};

// frame_counter minus the clock, taken as a signed 16-bit value.
int16_t sync_difference(int32_t frame_counter, int32_t clock);

// What the playback loop does for a difference d.
enum class SyncAction { show, skip_two, hold };
SyncAction sync_action(int16_t d);

}  // namespace corvimo
