#pragma once
// corvimo-play --trace FILE: one line per event, the time first (microseconds of the steady
// clock since the program started):
//   T frame N shown|unseen|flushed|ff-shown|ff-unseen clock_ms C heard_ms H
//       N the frame's number in the film, C the clock in ms from the starting point as the
//       playback loop last read it, H the film time of the sound played (nan without sound)
//   T device pcm_samples_before S pcm_samples P device_samples D rate R
//       one device callback: the PCM samples handed before it, those it hands, the samples
//       the device asked for (the rest is silence), the sample rate
//   T command NAME | T playback start | T playback end REASON | T seek-landed N | T ff-step
// Lines are kept in memory while the film plays and written at the end.
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace corvimo {

class Trace {
public:
    // Starts tracing into path (written by finish()); the device callbacks are traced from now.
    explicit Trace(std::string path);
    ~Trace();
    Trace(const Trace&) = delete;
    Trace& operator=(const Trace&) = delete;

    void event(const std::string& text);
    // Writes the lines; false (and errno set) when the file cannot be written.
    bool finish();

private:
    static void device_filled(void* handle, int64_t at_ns, uint64_t pcm_before, uint32_t pcm_bytes,
                              uint32_t device_bytes);
    struct DeviceFill {
        int64_t at_ns;
        uint64_t pcm_before;
        uint32_t pcm_bytes, device_bytes;
    };
    struct Line {
        int64_t at_ns;
        std::string text;  // empty: a device fill
        DeviceFill fill;
    };
    void add(Line line);

    const std::string path_;
    std::mutex mutex_;
    std::vector<Line> lines_;
};

}  // namespace corvimo
