#include "playback/clock.h"

#include <cmath>
#include <limits>

namespace corvimo {

int32_t truncate_to_int32(double value) {
    if (std::isnan(value)) return 0;
    if (value >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (value <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

int32_t tick_duration_for(int32_t frames, double frames_per_second) {
    const int32_t product = static_cast<int32_t>(static_cast<uint32_t>(frames) * 1000u);
    return truncate_to_int32(double(product) / frames_per_second);
}

int32_t time_clock(int32_t frames_remaining, uint32_t elapsed, int32_t tick_duration) {
    return truncate_to_int32(frames_remaining * (double(elapsed) / tick_duration) + 1.0);
}

int16_t sync_difference(int32_t frame_counter, int32_t clock) {
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(frame_counter) -
                                                      static_cast<uint32_t>(clock)));
}

SyncAction sync_action(int16_t d) {
    if (d >= -2 && d <= 0) return SyncAction::show;
    if (d <= -3) return SyncAction::skip_two;
    return SyncAction::hold;
}

}  // namespace corvimo
