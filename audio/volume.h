#pragma once
// The sound's volume, set by the window and applied to each block of PCM before wave output.
#include <atomic>
#include <cstdint>

namespace corvimo {

inline constexpr int VOLUME_FULL = 100;
inline constexpr int VOLUME_STEP = 5;

struct Volume {
    std::atomic<int> percent{VOLUME_FULL};  // 0 to 100
    std::atomic<bool> muted{false};
};

extern Volume volume;

// Moves the volume by steps of VOLUME_STEP (up for positive steps), kept within 0 to 100.
void change_volume(int steps);

// Scales n bytes of PCM by the volume: each sample's distance from silence times percent / 100,
// truncated toward zero; silence when muted. bytes_per_sample 1 is unsigned 8-bit PCM around 128,
// 2 is signed 16-bit; wave output opens no other size, and PCM of one is left as it is, as is all
// PCM at full volume and not muted.
void apply_volume(void* pcm, uint32_t n, uint32_t bytes_per_sample);

}  // namespace corvimo
