#include "platform/wave_out.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/sync.h"

namespace corvimo::wave {

class WaveOut {
public:
    WaveOut(WaveCallback callback, uintptr_t instance, uint8_t silence, uint32_t bytes_per_second)
        : callback_(callback), instance_(instance), silence_(silence),
          bytes_per_second_(bytes_per_second) {}

    SDL_AudioDeviceID device = 0;

    // SDL's audio callback: hands queued PCM to the device, silence where none is queued.
    void fill(uint8_t* stream, size_t size);
    MMRESULT write(WaveHeader* header);
    MMRESULT set_prepared(WaveHeader* header, bool prepared);
    void reset();
    // Marks the handle closed unless buffers are queued; false if they are.
    bool begin_close();
    void notify(unsigned message, uintptr_t param1);
    WavePosition position();

private:
    // Reports the headers taken off the queue; called holding report_mutex_.
    void report_done(std::vector<WaveHeader*>& done);

    const WaveCallback callback_;
    const uintptr_t instance_;
    const uint8_t silence_;  // the byte value of silence in the device's sample format
    // Held while buffers are taken off the queue and reported, so reports keep their order and a
    // reset waits for a report in progress. Always taken before queue_mutex_.
    std::mutex report_mutex_;
    std::mutex queue_mutex_;  // guards queue_, played_, closed_ and the flags of queued headers
    // A queued header with its data and length as they were written, so that a header changed
    // while it is queued can never make the device read outside the buffer it was given.
    struct Queued {
        WaveHeader* header;
        const char* data;
        size_t length;
    };
    std::deque<Queued> queue_;
    size_t played_ = 0;  // bytes of queue_.front() already handed to the device
    bool closed_ = false;
    std::vector<WaveHeader*> done_in_fill_;  // reused by fill(), so it seldom allocates

    // The device's position, guarded by position_mutex_: the PCM bytes handed before the last
    // callback, those the last callback handed and when it ran, and when the last PCM ends.
    const uint32_t bytes_per_second_;
    std::mutex position_mutex_;
    uint64_t handed_before_ = 0;
    uint32_t handed_last_ = 0;
    int64_t last_fill_ns_ = 0;
    int64_t sound_end_ns_ = 0;
};

namespace {

// The open handles. A call holds a reference for its duration, so a close on another thread
// never frees a handle under it. Never destroyed: a device left open at exit keeps its handle.
std::mutex handles_mutex;
auto& handles = *new std::map<WaveOut*, std::shared_ptr<WaveOut>>;

// SDL's audio start-up, device opening and shutdown, one thread at a time.
std::mutex sdl_mutex;

thread_local bool inside_callback = false;

std::atomic<DeviceFillHook> fill_hook{nullptr};

// Nanoseconds that bytes take to play at bytes_per_second.
int64_t play_ns(uint64_t bytes, uint32_t bytes_per_second) {
    return bytes_per_second == 0 ? 0 : int64_t(bytes * 1000000000.0 / bytes_per_second);
}

std::shared_ptr<WaveOut> find_handle(HWAVEOUT handle) {
    std::lock_guard lock(handles_mutex);
    auto it = handles.find(handle);
    return it == handles.end() ? nullptr : it->second;
}

bool valid_header(const WaveHeader* header, uint32_t header_size) {
    return header != nullptr && header_size == sizeof(WaveHeader) &&
           (header->data != nullptr || header->buffer_length == 0);
}

bool valid_format(const WaveFormat& f) {
    return f.format_tag == WAVE_FORMAT_PCM && f.channels >= 1 && f.channels <= 8 &&
           (f.bits_per_sample == 8 || f.bits_per_sample == 16) &&
           f.block_align == f.channels * f.bits_per_sample / 8 && f.samples_per_sec >= 1000 &&
           f.samples_per_sec <= 384000;
}

// A device buffer of about 23 ms: the largest power of two up to rate / 43, 128 to 1024 samples.
uint16_t device_samples(uint32_t rate) {
    uint16_t samples = 128;
    while (samples < 1024 && samples * 2u <= rate / 43) samples *= 2;
    return samples;
}

MMRESULT pause_device(HWAVEOUT handle, int paused) {
    auto wave = find_handle(handle);
    if (!wave) return MMSYSERR_INVALHANDLE;
    if (inside_callback) return MMSYSERR_HANDLEBUSY;
    SDL_PauseAudioDevice(wave->device, paused);
    return MMSYSERR_NOERROR;
}

void sdl_fill(void* userdata, Uint8* stream, int len) {
    static_cast<WaveOut*>(userdata)->fill(stream, size_t(std::max(len, 0)));
}

}  // namespace

void WaveOut::fill(uint8_t* stream, size_t size) {
    std::lock_guard report(report_mutex_);
    size_t at = 0;
    {
        std::lock_guard lock(queue_mutex_);
        while (!queue_.empty()) {
            const Queued& front = queue_.front();
            size_t n = std::min(front.length - played_, size - at);
            if (n > 0) std::memcpy(stream + at, front.data + played_, n);
            at += n;
            played_ += n;
            if (played_ < front.length) break;  // the device buffer is full
            front.header->flags = (front.header->flags & ~WHDR_INQUEUE) | WHDR_DONE;
            done_in_fill_.push_back(front.header);
            queue_.pop_front();
            played_ = 0;
        }
    }
    std::memset(stream + at, silence_, size - at);
    const int64_t now = steady_ns();
    uint64_t before;
    {
        std::lock_guard lock(position_mutex_);
        handed_before_ += handed_last_;
        before = handed_before_;
        handed_last_ = uint32_t(at);
        last_fill_ns_ = now;
        if (at > 0) sound_end_ns_ = now + play_ns(at, bytes_per_second_);
    }
    if (DeviceFillHook hook = fill_hook) hook(this, now, before, uint32_t(at), uint32_t(size));
    report_done(done_in_fill_);
}

WavePosition WaveOut::position() {
    const int64_t now = steady_ns();
    std::lock_guard lock(position_mutex_);
    uint64_t playing = 0;
    if (handed_last_ > 0 && now > last_fill_ns_) {
        const double elapsed_s = double(now - last_fill_ns_) / 1e9;
        playing = std::min<uint64_t>(handed_last_, uint64_t(elapsed_s * bytes_per_second_));
    }
    return {handed_before_ + playing, handed_before_ + handed_last_, sound_end_ns_};
}

MMRESULT WaveOut::write(WaveHeader* header) {
    std::lock_guard lock(queue_mutex_);
    if (closed_) return MMSYSERR_INVALHANDLE;
    if (!(header->flags & WHDR_PREPARED)) return WAVERR_UNPREPARED;
    if (header->flags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
    header->flags = (header->flags & ~WHDR_DONE) | WHDR_INQUEUE;
    queue_.push_back({header, header->data, header->buffer_length});
    return MMSYSERR_NOERROR;
}

MMRESULT WaveOut::set_prepared(WaveHeader* header, bool prepared) {
    std::lock_guard lock(queue_mutex_);
    if (header->flags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
    header->flags = prepared ? header->flags | WHDR_PREPARED : header->flags & ~WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

void WaveOut::reset() {
    std::lock_guard report(report_mutex_);
    std::vector<WaveHeader*> done;
    {
        std::lock_guard lock(queue_mutex_);
        for (const Queued& queued : queue_) {
            queued.header->flags = (queued.header->flags & ~WHDR_INQUEUE) | WHDR_DONE;
            done.push_back(queued.header);
        }
        queue_.clear();
        played_ = 0;
    }
    report_done(done);
}

bool WaveOut::begin_close() {
    std::lock_guard lock(queue_mutex_);
    if (!queue_.empty()) return false;
    closed_ = true;
    return true;
}

void WaveOut::notify(unsigned message, uintptr_t param1) {
    if (callback_ == nullptr) return;
    inside_callback = true;
    callback_(this, message, instance_, param1, 0);
    inside_callback = false;
}

void WaveOut::report_done(std::vector<WaveHeader*>& done) {
    for (WaveHeader* header : done) notify(WOM_DONE, reinterpret_cast<uintptr_t>(header));
    done.clear();
}

MMRESULT waveOutOpen(HWAVEOUT* handle, uint32_t device, const WaveFormat* format,
                     WaveCallback callback, uintptr_t instance, uint32_t flags) {
    if (handle == nullptr || format == nullptr) return MMSYSERR_INVALPARAM;
    *handle = nullptr;
    uint32_t callback_type = flags & ~WAVE_ALLOWSYNC;
    if (callback_type != CALLBACK_FUNCTION && callback_type != CALLBACK_NULL) {
        return MMSYSERR_INVALFLAG;
    }
    if (callback_type == CALLBACK_FUNCTION && callback == nullptr) return MMSYSERR_INVALPARAM;
    if (device != WAVE_MAPPER && device != 0) return MMSYSERR_BADDEVICEID;
    if (!valid_format(*format)) return WAVERR_BADFORMAT;

    bool bytes = format->bits_per_sample == 8;
    auto wave =
        std::make_shared<WaveOut>(callback_type == CALLBACK_FUNCTION ? callback : nullptr, instance,
                                  bytes ? 0x80 : 0, format->samples_per_sec * format->block_align);
    SDL_AudioSpec want{};
    want.freq = int(format->samples_per_sec);
    want.format = bytes ? AUDIO_U8 : AUDIO_S16LSB;
    want.channels = uint8_t(format->channels);
    want.samples = device_samples(format->samples_per_sec);
    want.callback = sdl_fill;
    want.userdata = wave.get();
    {
        std::lock_guard lock(sdl_mutex);
        // SIGINT and SIGTERM stay the program's: SDL would turn them into events nobody reads.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return MMSYSERR_NODRIVER;
        // No changes allowed: SDL converts if the hardware differs, so the buffers' bytes stand.
        wave->device = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
        if (wave->device == 0) {
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            return MMSYSERR_ALLOCATED;
        }
    }
    {
        std::lock_guard lock(handles_mutex);
        handles.emplace(wave.get(), wave);
    }
    *handle = wave.get();
    wave->notify(WOM_OPEN, 0);
    SDL_PauseAudioDevice(wave->device, 0);
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutPrepareHeader(HWAVEOUT handle, WaveHeader* header, uint32_t header_size) {
    auto wave = find_handle(handle);
    if (!wave) return MMSYSERR_INVALHANDLE;
    if (!valid_header(header, header_size)) return MMSYSERR_INVALPARAM;
    return wave->set_prepared(header, true);
}

MMRESULT waveOutWrite(HWAVEOUT handle, WaveHeader* header, uint32_t header_size) {
    auto wave = find_handle(handle);
    if (!wave) return MMSYSERR_INVALHANDLE;
    if (!valid_header(header, header_size)) return MMSYSERR_INVALPARAM;
    return wave->write(header);
}

MMRESULT waveOutUnprepareHeader(HWAVEOUT handle, WaveHeader* header, uint32_t header_size) {
    auto wave = find_handle(handle);
    if (!wave) return MMSYSERR_INVALHANDLE;
    if (!valid_header(header, header_size)) return MMSYSERR_INVALPARAM;
    return wave->set_prepared(header, false);
}

MMRESULT waveOutReset(HWAVEOUT handle) {
    auto wave = find_handle(handle);
    if (!wave) return MMSYSERR_INVALHANDLE;
    if (inside_callback) return MMSYSERR_HANDLEBUSY;
    wave->reset();
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutPause(HWAVEOUT handle) { return pause_device(handle, 1); }
MMRESULT waveOutRestart(HWAVEOUT handle) { return pause_device(handle, 0); }

MMRESULT waveOutGetPosition(HWAVEOUT handle, WavePosition* position) {
    if (position == nullptr) return MMSYSERR_INVALPARAM;
    auto wave = find_handle(handle);
    if (!wave) return MMSYSERR_INVALHANDLE;
    *position = wave->position();
    return MMSYSERR_NOERROR;
}

void set_device_fill_hook(DeviceFillHook hook) { fill_hook = hook; }

MMRESULT waveOutClose(HWAVEOUT handle) {
    if (inside_callback) return find_handle(handle) ? MMSYSERR_HANDLEBUSY : MMSYSERR_INVALHANDLE;
    std::shared_ptr<WaveOut> wave;
    {
        std::lock_guard lock(handles_mutex);
        auto it = handles.find(handle);
        if (it == handles.end()) return MMSYSERR_INVALHANDLE;
        if (!it->second->begin_close()) return WAVERR_STILLPLAYING;
        wave = std::move(it->second);
        handles.erase(it);
    }
    {
        std::lock_guard lock(sdl_mutex);
        SDL_CloseAudioDevice(wave->device);  // waits for the device's thread to finish
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    wave->notify(WOM_CLOSE, 0);
    return MMSYSERR_NOERROR;
}

}  // namespace corvimo::wave
