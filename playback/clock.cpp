#include "playback/clock.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

#include "playback/player_state.h"

namespace corvimo {

namespace {
// Guards the time clock's three values, so a reader never sees half a pause.
std::mutex time_clock_lock;

bool sane(double rate) { return rate >= MIN_FRAME_RATE && rate <= MAX_FRAME_RATE; }
}  // namespace

int32_t truncate_to_int32(double value) {
    if (std::isnan(value)) return 0;
    if (value >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (value <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

int32_t frame_at(double film_ms, double frames_per_second) {
    return truncate_to_int32(std::floor(film_ms * frames_per_second / 1000.0));
}

double frame_ms(int32_t frame, double frames_per_second) {
    return frames_per_second > 0 ? frame * 1000.0 / frames_per_second : 0.0;
}

double playing_frame_rate(double header_rate, int32_t resolution, int32_t fixed_increment) {
    if (sane(header_rate)) return header_rate;
    if (resolution > 0 && fixed_increment > 0) {
        const double vol_rate = double(resolution) / fixed_increment;
        if (sane(vol_rate)) return vol_rate;
    }
    return FALLBACK_FRAME_RATE;
}

void time_clock_start(uint32_t now, double at_ms, bool running) {
    std::lock_guard lock(time_clock_lock);
    player.tick_banked_ms = at_ms;
    player.tick_start = now;
    player.tick_running = running;
}

void time_clock_pause(uint32_t now) {
    std::lock_guard lock(time_clock_lock);
    if (!player.tick_running) return;
    player.tick_banked_ms = player.tick_banked_ms + double(uint32_t(now - player.tick_start));
    player.tick_running = false;
}

void time_clock_resume(uint32_t now) {
    std::lock_guard lock(time_clock_lock);
    if (player.tick_running) return;
    player.tick_start = now;
    player.tick_running = true;
}

double time_clock_ms(uint32_t now) {
    std::lock_guard lock(time_clock_lock);
    double ms = player.tick_banked_ms;
    if (player.tick_running) ms += double(uint32_t(now - player.tick_start));
    return ms;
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
        const int64_t go_on_at = sound.ended ? sound.end_ns : still_from + stall_ns_;
        if (now_ns < go_on_at) return heard_ms;
        going_on_ = true;
        time_clock_start(tick, heard_ms + double(now_ns - go_on_at) / 1e6, true);
    }
    return time_clock_ms(tick);
}

int16_t sync_difference(int32_t frame_counter, int32_t clock) {
    return static_cast<int16_t>(
        static_cast<uint16_t>(static_cast<uint32_t>(frame_counter) - static_cast<uint32_t>(clock)));
}

SyncAction sync_action(int16_t d) {
    if (d >= -2 && d <= 0) return SyncAction::show;
    if (d <= -3) return SyncAction::skip_two;
    return SyncAction::hold;
}

}  // namespace corvimo
