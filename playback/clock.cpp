/*
 * Keeps film time and the player's frame count under one lock, so that a reading pairs values of
 * the same moment. Film time is a banked amount plus, while running, the ticks since the last
 * start. SoundFollower reports the sound's position while there is sound and moves to that clock
 * once it ends or stalls. The last two functions turn the distance between count and clock into an
 * action.
 */
#include "playback/clock.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

#include "decoder/vol_header.h"
#include "playback/player_state.h"

namespace corvimo {

namespace {
// The count lock and the time clock it guards with the count (see clock.h): film time in ms
// banked up to tick_start, and whether the clock runs on from tick_start with the tick count.
std::mutex count_lock;
uint32_t tick_start = 0;
double tick_banked_ms = 0.0;
bool tick_running = false;

// The caller holds count_lock, as for time_ms_locked().
void start_locked(uint32_t now, double at_ms, bool running) {
    tick_banked_ms = at_ms;
    tick_start = now;
    tick_running = running;
}

double time_ms_locked(uint32_t now) {
    // The unsigned difference survives a wrap: from 0xFFFFFFF0 to 0x10 it is 32 ms.
    return tick_running ? tick_banked_ms + double(uint32_t(now - tick_start)) : tick_banked_ms;
}

bool sane(double rate) { return rate >= MIN_FRAME_RATE && rate <= MAX_FRAME_RATE; }
}  // namespace

int32_t truncate_to_int32(double value) {
    // NaN fails both range tests below and would reach the cast, which is undefined for it.
    if (std::isnan(value)) return 0;
    if (value >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (value <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

int32_t frame_at(double film_ms, double frames_per_second) {
    // Rounding down puts times before zero in negative frames: at 25 frames per second, 79 ms is
    // frame 1 and -10 ms is frame -1.
    return truncate_to_int32(std::floor(film_ms * frames_per_second / 1000.0));
}

double frame_ms(int32_t frame, double frames_per_second) {
    return frames_per_second > 0 ? frame * 1000.0 / frames_per_second : 0.0;
}

double playing_frame_rate(double header_rate, const VolHeader& vol, FrameRateSource* source) {
    const int32_t resolution = vol.vop_time_increment_resolution;
    // Without a fixed rate the increment becomes 0, which rules out the vol branch; with one,
    // 30000 / 1001 gives about 29.97.
    const int32_t increment = vol.fixed_vop_rate ? vol.fixed_vop_time_increment : 0;
    FrameRateSource from = FrameRateSource::fallback;
    double rate = FALLBACK_FRAME_RATE;
    if (sane(header_rate)) {
        from = FrameRateSource::header;
        rate = header_rate;
    } else if (resolution > 0 && increment > 0 && sane(double(resolution) / increment)) {
        from = FrameRateSource::vol;
        rate = double(resolution) / increment;
    }
    if (source) *source = from;
    return rate;
}

void time_clock_start(uint32_t now, double at_ms, bool running) {
    std::lock_guard lock(count_lock);
    start_locked(now, at_ms, running);
}

void time_clock_pause(uint32_t now) {
    std::lock_guard lock(count_lock);
    if (!tick_running) return;
    // The time is worked out from the old tick_start before start_locked() replaces it.
    start_locked(now, time_ms_locked(now), false);
}

void time_clock_resume(uint32_t now) {
    std::lock_guard lock(count_lock);
    if (tick_running) return;
    start_locked(now, tick_banked_ms, true);
    player.resumed_ns = steady_ns();
}

double time_clock_ms(uint32_t now) {
    std::lock_guard lock(count_lock);
    return time_ms_locked(now);
}

void restart_count(std::optional<int32_t> remaining, uint32_t now, bool running) {
    {
        std::lock_guard lock(count_lock);
        player.frame_counter = 0;
        if (remaining) player.frames_remaining = *remaining;
        start_locked(now, 0.0, running);
        if (running) player.resumed_ns = steady_ns();
    }
    // Notified after the lock is released, so a woken thread can take count_lock at once.
    engine_wakeup.notify();
}

void count_frames(int32_t frames) {
    std::lock_guard lock(count_lock);
    player.frame_counter += frames;
}

CountReading read_count(uint32_t now) {
    std::lock_guard lock(count_lock);
    return {player.frame_counter, player.frames_remaining, time_ms_locked(now)};
}

bool played_to_end() {
    std::lock_guard lock(count_lock);
    return player.frame_counter >= player.frames_remaining;
}

double SoundFollower::clock_ms(const SoundPosition& sound, double origin_ms, int64_t now_ns,
                               uint32_t tick, bool paused) {
    const double heard_ms = sound.film_ms - origin_ms;
    if (now_ns < sound.end_ns) {
        going_on_ = false;
        return heard_ms;
    }
    if (!going_on_) {
        if (paused) return heard_ms;
        // The sound stands still from end_ns; a pause just ended does not count as standing.
        const int64_t still_from = std::max(sound.end_ns, player.resumed_ns.load());
        // An ended sound hands over at its end, a stalled one only after stall_ns_. With a stall
        // limit of 200 ms and sound that stopped 250 ms ago, the clock starts 50 ms past heard_ms.
        const int64_t go_on_at = sound.ended ? sound.end_ns : still_from + stall_ns_;
        if (now_ns < go_on_at) return heard_ms;
        going_on_ = true;
        time_clock_start(tick, heard_ms + double(now_ns - go_on_at) / 1e6, true);
    }
    return time_clock_ms(tick);
}

int16_t sync_difference(int32_t frame_counter, int32_t clock) {
    // Subtracting unsigned avoids signed overflow; the low 16 bits are then read as signed, so
    // count 10 against clock 13 gives -3.
    return static_cast<int16_t>(
        static_cast<uint16_t>(static_cast<uint32_t>(frame_counter) - static_cast<uint32_t>(clock)));
}

// Negative d means the count is behind the clock: up to two frames are tolerated, three or more
// skip, and a count ahead holds.
SyncAction sync_action(int16_t d) {
    if (d >= -2 && d <= 0) return SyncAction::show;
    if (d <= -3) return SyncAction::skip_two;
    return SyncAction::hold;
}

}  // namespace corvimo
