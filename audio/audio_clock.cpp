// The clock of the sound heard: the film time at which the current decoder input starts (the
// audio stream's place in the film, from the stream headers, plus the time of the chunk it
// starts at), where its first PCM byte sits among the bytes written to wave output, and how far
// the device has played.
#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

#include "audio/audio_thread.h"
#include "audio/wave_buffer.h"
#include "avi/avi_reader.h"
#include "platform/sync.h"
#include "playback/clock.h"
#include "playback/film_loading.h"
#include "playback/player_state.h"

namespace corvimo {

namespace {

constexpr uint64_t NOT_YET = std::numeric_limits<uint64_t>::max();

// Guards everything below: written by the audio thread and the window (a seek), read by the
// playback loop and reports.
std::mutex clock_lock;
wave::HWAVEOUT output = nullptr;
uint32_t output_bytes_per_second = 0;
double stream_start_ms = 0.0;           // film time of the audio stream's first byte
double input_origin_ms = 0.0;           // film time of the current input's first byte
uint64_t bytes_written = 0;             // PCM bytes written to output
uint64_t input_device_start = NOT_YET;  // of those, the first of the current input
int64_t input_start_ns = 0;             // when the current input was opened
bool sound_ended = true;

// Seconds of units in a stream of scale / rate seconds per unit; 0 where the header gives none.
double stream_seconds(double units, uint32_t scale, uint32_t rate) {
    return scale > 0 && rate > 0 ? units * double(scale) / double(rate) : 0.0;
}

// Film time of the audio byte at the reader's audio cursor, from the audio stream's start.
double cursor_seconds(AviReader& reader) {
    std::lock_guard guard(reader.lock);
    if (!reader.audio_index || reader.audio_chunk_count <= 0) return 0.0;
    const int32_t chunk = std::clamp(reader.audio_chunk_cursor, 0, reader.audio_chunk_count);
    const double byte = chunk < reader.audio_chunk_count
                            ? double(reader.audio_index[chunk].start) + reader.audio_chunk_offset
                            : double(reader.audio_total);
    if (reader.audio_scale > 0 && reader.audio_rate > 0) {
        // A stream of fixed-size samples counts bytes; one of variable-size ones, chunks.
        if (reader.audio_sample_size > 0)
            return stream_seconds(byte / reader.audio_sample_size, reader.audio_scale,
                                  reader.audio_rate);
        return stream_seconds(chunk, reader.audio_scale, reader.audio_rate);
    }
    // No usable timing in the header: the audio is taken to span the video.
    const double rate = film_frame_rate();
    if (reader.audio_total <= 0 || rate <= 0) return 0.0;
    return byte / reader.audio_total * (reader.frame_count / rate);
}

void start_input_locked(double origin_ms) {
    input_origin_ms = stream_start_ms + origin_ms;
    input_device_start = NOT_YET;
    input_start_ns = steady_ns();
}

double heard_ms_locked(const wave::WavePosition& p) {
    if (input_device_start == NOT_YET || p.bytes_played <= input_device_start ||
        output_bytes_per_second == 0)
        return input_origin_ms;
    return input_origin_ms +
           double(p.bytes_played - input_device_start) * 1000.0 / output_bytes_per_second;
}

}  // namespace

double clock_begin(AviReader& reader, double longest_lead_ms) {
    const double rate = film_frame_rate();
    const double video_start_s = double(reader.video_start) / rate;
    const double start_ms = frame_ms(reader.frame_count - player.frames_remaining, rate);
    const double audio_start_s =
        stream_seconds(reader.audio_start, reader.audio_scale, reader.audio_rate);
    const double origin = cursor_seconds(reader) * 1000.0;
    std::lock_guard lock(clock_lock);
    output = nullptr;
    output_bytes_per_second = 0;
    bytes_written = 0;
    sound_ended = false;
    stream_start_ms = (audio_start_s - video_start_s) * 1000.0;
    start_input_locked(origin);
    const double lead = std::min(input_origin_ms - start_ms, longest_lead_ms);
    if (!(lead > 0)) return 0.0;
    input_origin_ms -= lead;  // the silence is the input's first sound
    return lead;
}

void clock_input_start(AviReader& reader) {
    const double origin = cursor_seconds(reader) * 1000.0;
    std::lock_guard lock(clock_lock);
    start_input_locked(origin);
}

void clock_output_opened(wave::HWAVEOUT handle, uint32_t bytes_per_second) {
    std::lock_guard lock(clock_lock);
    output = handle;
    output_bytes_per_second = bytes_per_second;
}

void clock_buffer_written(uint32_t generation, uint32_t bytes) {
    std::lock_guard lock(clock_lock);
    if (generation == input_generation && input_device_start == NOT_YET)
        input_device_start = bytes_written;
    bytes_written += bytes;
}

void clock_sound_ended(bool output_closed) {
    std::lock_guard lock(clock_lock);
    sound_ended = true;
    if (output_closed) output = nullptr;
}

void sound_position(SoundPosition& sound) {
    std::lock_guard lock(clock_lock);
    sound.ended = sound_ended;
    sound.film_ms = input_origin_ms;
    sound.end_ns = input_start_ns;
    wave::WavePosition p{};
    if (!output || wave::waveOutGetPosition(output, &p) != wave::MMSYSERR_NOERROR) return;
    sound.film_ms = heard_ms_locked(p);
    if (input_device_start != NOT_YET && p.bytes_handed > input_device_start)
        sound.end_ns = std::max(p.sound_end_ns, input_start_ns);
}

double audio_played_ms() {
    {
        std::lock_guard lock(clock_lock);
        if (sound_ended && !output) return std::numeric_limits<double>::quiet_NaN();
    }
    SoundPosition sound;
    sound_position(sound);
    return sound.film_ms;
}

}  // namespace corvimo
