/*
 * Changes the shared volume atomically and scales PCM in place, reading the level once per call so
 * that a whole block gets one gain.
 */
#include "audio/volume.h"

#include <algorithm>
#include <cstring>

namespace corvimo {

Volume volume;

void change_volume(int steps) {
    int now = volume.percent;
    int next;
    // A failed exchange reloads now, so the step is applied again to the value another thread has
    // just stored.
    do {
        next = std::clamp(now + steps * VOLUME_STEP, 0, VOLUME_FULL);
    } while (!volume.percent.compare_exchange_weak(now, next));
}

void apply_volume(void* pcm, uint32_t n, uint32_t bytes_per_sample) {
    const int percent = volume.muted ? 0 : volume.percent.load();
    if (percent >= VOLUME_FULL) return;
    auto* bytes = static_cast<unsigned char*>(pcm);
    if (bytes_per_sample == 1) {
        // At 50 percent, byte 28 becomes 128 + (-100 * 50 / 100) = 78.
        for (uint32_t i = 0; i < n; i++)
            bytes[i] = static_cast<unsigned char>(128 + (bytes[i] - 128) * percent / VOLUME_FULL);
    } else if (bytes_per_sample == 2) {
        for (uint32_t i = 0; i + 2 <= n; i += 2) {
            int16_t sample;
            std::memcpy(&sample, bytes + i, 2);
            sample = int16_t(int32_t(sample) * percent / VOLUME_FULL);
            std::memcpy(bytes + i, &sample, 2);
        }
    }
}

}  // namespace corvimo
