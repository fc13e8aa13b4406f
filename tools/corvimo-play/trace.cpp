/*
 * Buffers timestamped events and device callbacks in memory and formats them when finish runs.
 * Both kinds pass through add, which guards lines_ with mutex_. The device hook captures no
 * object, so the constructor publishes its Trace in device_trace, which holds one at a time.
 */
#include "tools/corvimo-play/trace.h"

#include <atomic>
#include <cstdio>

#include "audio/audio_thread.h"
#include "platform/sync.h"
#include "platform/wave_out.h"

namespace corvimo {

namespace {
const int64_t program_start_ns = steady_ns();
std::atomic<Trace*> device_trace{nullptr};

}  // namespace

Trace::Trace(std::string path) : path_(std::move(path)) {
    // Room for 16384 lines up front, so until then no callback has to wait while the vector grows.
    lines_.reserve(1 << 14);
    device_trace = this;
    wave::set_device_fill_hook([](wave::HWAVEOUT h, int64_t at, uint64_t before, uint32_t pcm,
                                  uint32_t device) { device_filled(h, at, before, pcm, device); });
}

Trace::~Trace() {
    wave::set_device_fill_hook(nullptr);
    device_trace = nullptr;
}

void Trace::device_filled(void*, int64_t at_ns, uint64_t pcm_before, uint32_t pcm_bytes,
                          uint32_t device_bytes) {
    // The empty text marks a device fill for finish, so text given to event must not be empty.
    if (Trace* trace = device_trace)
        trace->add({at_ns, {}, {at_ns, pcm_before, pcm_bytes, device_bytes}});
}

void Trace::event(const std::string& text) { add({steady_ns(), text, {}}); }

void Trace::add(Line line) {
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(line));
}

bool Trace::finish() {
    std::lock_guard lock(mutex_);
    FILE* out = std::fopen(path_.c_str(), "w");
    if (!out) return false;
    // Read once, at the end, so one channel count and rate apply to every device line. With two
    // channels a block is 4 bytes and 4096 bytes become 1024 samples; with no channels the
    // fallback of 4 avoids dividing by zero.
    const AudioReport audio = audio_report();
    // The PCM is 16-bit: a sample of every channel takes 2 bytes each.
    const uint64_t block = audio.channels > 0 ? 2ull * audio.channels : 4;
    for (const Line& line : lines_) {
        const long long us = (line.at_ns - program_start_ns) / 1000;
        if (line.text.empty()) {
            const DeviceFill& f = line.fill;
            std::fprintf(out,
                         "%lld device pcm_samples_before %llu pcm_samples %llu device_samples %llu "
                         "rate %u\n",
                         us, (unsigned long long)(f.pcm_before / block),
                         (unsigned long long)(f.pcm_bytes / block),
                         (unsigned long long)(f.device_bytes / block), audio.sample_rate);
        } else {
            std::fprintf(out, "%lld %s\n", us, line.text.c_str());
        }
    }
    const bool written = std::fflush(out) == 0 && !std::ferror(out);
    // fclose is evaluated first, so the file is closed even when writing failed.
    return std::fclose(out) == 0 && written;
}

}  // namespace corvimo
