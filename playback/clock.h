#pragma once
// The playback clock and the sync rule's arithmetic.
#include <cstdint>

namespace corvimo {

// A double truncated toward zero into 32 bits; values beyond the range give its ends, NaN 0.
int32_t truncate_to_int32(double value);

// Milliseconds that frames take at frames_per_second: the 32-bit product frames x 1000, divided
// by the rate and truncated.
int32_t tick_duration_for(int32_t frames, double frames_per_second);

// The time clock: the frame the picture should have reached elapsed ms after the clock started,
// truncate(frames_remaining x elapsed / tick_duration + 1).
int32_t time_clock(int32_t frames_remaining, uint32_t elapsed, int32_t tick_duration);

// frame_counter minus the clock, taken as a signed 16-bit value.
int16_t sync_difference(int32_t frame_counter, int32_t clock);

// What the playback loop does for a difference d.
enum class SyncAction { show, skip_two, hold };
SyncAction sync_action(int16_t d);

}  // namespace corvimo
