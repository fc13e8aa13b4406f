#include "audio/audio_thread.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>
#include <string>
#include <thread>

#include "audio/audio_library.h"
#include "audio/wave_buffer.h"
#include "avi/avi_reader.h"
#include "playback/clock.h"
#include "playback/film_loading.h"
#include "playback/playback_thread.h"
#include "playback/player_state.h"

namespace corvimo {

Event audio_event("AUDIO", true);
Event stopped_audio_event("StoppedAudio", false);

wave::HWAVEOUT wave_output = nullptr;
std::atomic<uint32_t> input_generation{0};
std::atomic<double> input_start_ms{0.0};
std::atomic<uint64_t> input_bytes_played{0};
std::atomic<double> played_ms{std::numeric_limits<double>::quiet_NaN()};
std::atomic<uint32_t> output_bytes_per_second{0};
AudioCounters audio_counters;
thread_local bool resetting_output = false;

namespace {

constexpr int kInputBytes = 8192;
constexpr uint32_t kPlayOutPatienceMs = 5000;

// Started and joined by the playback thread only.
std::thread audio_handle;

// The running thread's decoder and whether the window has closed its input to reopen it. The
// window's close and reopen and the thread's own reads, feeds and decodes hold input_lock, so
// they exclude each other.
std::mutex input_lock;
mpegaudio_decoder* running_decoder = nullptr;
// The library that plays the film's sound, chosen before its audio thread starts.
const AudioLibrary* film_codec = &audio_library;
bool input_reopening = false;
// Film time of the first audio byte, for input_start_ms.
double film_ms = 0.0;
int32_t film_audio_total = 0;

uint32_t input_position(mpegaudio_decoder* decoder) {
    return std::atomic_ref<uint32_t>(decoder->input->position).load();
}

// Film time of the audio byte audio_base bytes before the end, in milliseconds.
double start_ms_for(double audio_base) {
    if (film_audio_total <= 0) return 0.0;
    return (film_audio_total - audio_base) / film_audio_total * film_ms;
}

void start_input_clock() {
    input_bytes_played = 0;
    input_start_ms = start_ms_for(player.audio_base);
    played_ms = input_start_ms.load();
}

// audio_base: the audio from the reader's audio position to the end (a seek made while nothing
// played is kept). Under the reader's lock, so a seek's own audio_base is never overwritten by
// the value from before it.
void take_audio_base(AviReader& reader) {
    std::lock_guard guard(reader.lock);
    int64_t position = 0;
    if (reader.audio_index && reader.audio_chunk_cursor < reader.audio_chunk_count)
        position = int64_t{reader.audio_index[reader.audio_chunk_cursor].start} +
                   reader.audio_chunk_offset;
    player.audio_base = double(std::max<int64_t>(0, reader.audio_total - position));
}

// Reads the next 8,192 audio bytes and feeds them; waits while the window restarts the input, so
// no byte read from one side of a seek is fed to the input of the other.
int feed_next(AviReader& reader, mpegaudio_decoder* decoder, unsigned char* buffer) {
    std::unique_lock lock(input_lock);
    while (input_reopening && !player.stop_requested) {
        lock.unlock();
        sleep_ms(1);
        lock.lock();
    }
    const int n = reader.read_audio(buffer, kInputBytes);
    film_codec->memory_input_feed(decoder->input->handle, buffer, std::max(n, 0));
    if (n > 0) audio_counters.audio_bytes_fed += uint64_t(n);
    return n;
}

struct Decoded {
    int result;
    uint32_t position;    // the input position after the call
    uint32_t generation;  // the input it came from
};

Decoded decode_next(mpegaudio_decoder* decoder) {
    std::lock_guard lock(input_lock);
    const int r = film_codec->decoder_decode(decoder, nullptr);
    return {r, input_position(decoder), input_generation};
}

// The bytes of the block decoded last, in the format it was decoded in.
uint32_t block_bytes(const mpegaudio_output& out) {
    return out.samples * out.channels * out.bytes_per_sample;
}

bool format_known(const mpegaudio_output& out) {
    return out.channels > 0 && out.sample_rate > 0 && out.bytes_per_sample > 0;
}

wave::WaveFormat wave_format_of(const mpegaudio_output& out) {
    wave::WaveFormat f{};
    f.format_tag = wave::WAVE_FORMAT_PCM;
    f.channels = uint16_t(out.channels);
    f.samples_per_sec = out.sample_rate;
    f.bits_per_sample = uint16_t(out.bytes_per_sample * 8);
    f.block_align = uint16_t(f.channels * f.bits_per_sample / 8);
    f.avg_bytes_per_sec = f.samples_per_sec * f.block_align;
    f.extra_size = 0;
    return f;
}

// The playback has shown its last frame: the sound still queued belongs to it.
bool film_played_to_end() { return player.frame_counter >= player.frames_remaining; }

// Lets the queued buffers play to their end, unless a stop cuts the sound short; gives up when
// none finishes for kPlayOutPatienceMs.
void play_out_queued() {
    int32_t last = player.buffers_in_flight;
    uint32_t since = tick_count();
    while (player.buffers_in_flight > 0 && (!player.stop_requested || film_played_to_end())) {
        const int32_t now_in_flight = player.buffers_in_flight;
        if (now_in_flight != last) {
            last = now_in_flight;
            since = tick_count();
        } else if (tick_count() - since > kPlayOutPatienceMs) {
            break;
        }
        sleep_ms(1);
    }
}

// Not one frame header in the whole audio: no sound can be played, so the picture takes the time
// clock from here, as for a film without sound.
void fall_back_to_time_clock() {
    // The frames shown so far are taken off the remainder in one step, as a pause does.
    const int32_t counted = player.frame_counter.exchange(0);
    const int32_t remaining = player.frames_remaining.fetch_sub(counted) - counted;
    player.tick_duration = tick_duration_for(remaining, film_frame_rate());
    player.tick_start = services.tick_source();
    player.time_clock = true;
}

void end_decoder(mpegaudio_decoder* decoder) {
    {
        std::lock_guard lock(input_lock);
        running_decoder = nullptr;
        input_reopening = false;
    }
    film_codec->decoder_input_close(decoder);
    film_codec->decoder_input_delete(decoder);
    film_codec->decoder_delete(decoder);
    played_ms = std::numeric_limits<double>::quiet_NaN();
}

// The loop of decoding and feeding, from the first block on, until the audio ends or a stop.
void play(AviReader& reader, mpegaudio_decoder* decoder, unsigned char* buffer, int r, int n) {
    const mpegaudio_output& out = *decoder->output;
    while ((r == 0 || r == MPEGAUDIO_NEED_INPUT) && !player.stop_requested && n > 0) {
        while (!player.stop_requested) {
            if (player.paused) {
                sleep_ms(1);
                r = 0;
                continue;
            }
            const Decoded d = decode_next(decoder);
            r = d.result;
            if (r == 0) {
                submit_audio_buffer(out.pcm, block_bytes(out), d.position, d.generation);
            } else if (r != MPEGAUDIO_CALL_AGAIN) {
                break;
            }
        }
        n = feed_next(reader, decoder, buffer);
    }
}

void run(AviReader& reader) {
    player.buffers_in_flight = 0;
    mpegaudio_decoder* decoder = nullptr;
    if (film_codec->decoder_new(&decoder) != 0) {
        message_box_unless_stopped("cannot create decoder", "");
        return;
    }
    mpegaudio_codec_module codec{};
    mpegaudio_input_module input{};
    film_codec->mpeg_codec_module_register(&codec);
    film_codec->decoder_codec_module_register(decoder, &codec);
    film_codec->memory_input_module_register(&input);
    film_codec->decoder_input_module_register(decoder, &input);
    film_codec->decoder_input_new(decoder, nullptr, -1);
    film_codec->decoder_input_open(decoder);
    {
        std::lock_guard lock(input_lock);
        running_decoder = decoder;
        input_reopening = false;
        start_input_clock();
    }

    unsigned char buffer[kInputBytes];
    int n = feed_next(reader, decoder, buffer);
    Decoded first = decode_next(decoder);
    // Until a frame header has been read the format is unknown: keep feeding.
    const mpegaudio_output& out = *decoder->output;
    while (!format_known(out) && first.result == MPEGAUDIO_NEED_INPUT && n > 0 &&
           !player.stop_requested) {
        n = feed_next(reader, decoder, buffer);
        first = decode_next(decoder);
    }
    if (!format_known(out)) {
        if (!player.stop_requested) fall_back_to_time_clock();
        end_decoder(decoder);
        return;
    }

    const wave::WaveFormat format = wave_format_of(out);
    const wave::MMRESULT e =
        wave::waveOutOpen(&wave_output, wave::WAVE_MAPPER, &format, wave_done_callback, 0,
                          wave::CALLBACK_FUNCTION | wave::WAVE_ALLOWSYNC);
    if (e != wave::MMSYSERR_NOERROR) {
        message_box_unless_stopped(std::to_string(e), "Wave Open Error");
        player.stop_requested = true;
        end_decoder(decoder);
        return;
    }
    output_bytes_per_second = format.avg_bytes_per_sec;
    audio_counters.sample_rate = format.samples_per_sec;
    audio_counters.channels = format.channels;

    submit_audio_buffer(out.pcm, first.result == 0 ? block_bytes(out) : 0, first.position,
                        first.generation);
    play(reader, decoder, buffer, first.result, n);

    play_out_queued();
    resetting_output = true;
    wave::waveOutReset(wave_output);
    resetting_output = false;
    wave::waveOutClose(wave_output);
    wave_output = nullptr;
    end_decoder(decoder);
}

bool start_audio_thread() {
    AviReader* reader = film;
    if (!reader) return false;
    // The sound's format decides which library plays it; one that none can play leaves the
    // picture on the time clock, and the report says why.
    film_codec = library_for(*reader);
    audio_counters.path = int(audio_path(*reader));
    audio_counters.format_tag = reader->audio_format_tag;
    audio_counters.playable = film_codec != nullptr;
    if (!film_codec || !reader->audio_index || reader->audio_total <= 0)
        return false;  // nothing to hear: the time clock paces the playback
    film_audio_total = reader->audio_total;
    film_ms = reader->frames_per_second > 0
                  ? reader->frame_count * 1000.0 / reader->frames_per_second
                  : 0.0;
    take_audio_base(*reader);
    // Each playback's first wait passes at once, as the first one of the process does.
    audio_event.reset();
    audio_event.set();
    const Event::Round round = stopped_audio_event.reset();
    audio_handle = std::thread(audio_thread, reader, round);
    return true;
}

void wait_for_audio_thread() {
    stopped_audio_event.wait();
    if (audio_handle.joinable()) audio_handle.join();
}

void close_audio_input() {
    std::lock_guard lock(input_lock);
    if (!running_decoder) return;
    film_codec->decoder_input_close(running_decoder);
    input_reopening = true;
    // Blocks still queued from the old input finish without moving the clock, which starts again
    // from 0 with the new input.
    input_generation += 1;
    player.AudioClock = 0;
}

void open_audio_input() {
    std::lock_guard lock(input_lock);
    if (!running_decoder) return;
    film_codec->decoder_input_open(running_decoder);
    input_reopening = false;
    start_input_clock();
}

}  // namespace

void audio_thread(AviReader* reader, Event::Round round) {
    run(*reader);
    stopped_audio_event.set(round);
}

void install_audio_thread() {
    audio_hooks.start = start_audio_thread;
    audio_hooks.wait_end = wait_for_audio_thread;
    audio_hooks.input_close = close_audio_input;
    audio_hooks.input_open = open_audio_input;
}

AudioReport audio_report() {
    AudioReport r;
    r.audio_bytes_fed = audio_counters.audio_bytes_fed;
    r.pcm_bytes_queued = audio_counters.pcm_bytes_queued;
    r.pcm_bytes_played = audio_counters.pcm_bytes_played;
    r.audio_buffers = audio_counters.audio_buffers;
    r.buffers_unplayed = audio_counters.buffers_unplayed;
    r.sample_rate = audio_counters.sample_rate;
    r.channels = audio_counters.channels;
    const auto path = AudioPath(audio_counters.path.load());
    r.format = audio_format_name(path, audio_counters.format_tag);
    if (!audio_counters.playable && path != AudioPath::none) r.format.insert(0, "unsupported ");
    return r;
}

double audio_played_ms() { return played_ms; }

}  // namespace corvimo
