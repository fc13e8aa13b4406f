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

// Scales n bytes of signed 16-bit PCM by the volume (each sample times percent / 100, truncated
// toward zero; silence when muted). At full volume and not muted the PCM is left as it is.
void apply_volume(void* pcm16, uint32_t n);

}  // namespace corvimo
