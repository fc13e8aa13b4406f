#include "audio/audio_thread.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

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
AudioCounters audio_counters;
thread_local bool resetting_output = false;

namespace {

constexpr int INPUT_BYTES = 8192;
constexpr uint32_t PLAY_OUT_PATIENCE_MS = 5000;
// Longest silence played before sound that starts after the picture.
constexpr double LONGEST_LEAD_IN_MS = 60000.0;
// Longest wait between two looks at the flags while paused or waiting for the input.
constexpr uint32_t WAIT_MS = 100;

// Started and joined by the playback thread only.
Worker audio_worker(&engine_wakeup);

// The running thread's decoder and whether the window has closed its input to reopen it. The
// window's close and reopen and the thread's own reads, feeds and decodes hold input_lock, so
// they exclude each other.
std::mutex input_lock;
mpegaudio_decoder* running_decoder = nullptr;
// The library that plays the film's sound, chosen before its audio thread starts.
const AudioLibrary* film_codec = &audio_library;
bool input_reopening = false;

uint32_t input_position(mpegaudio_decoder* decoder) {
    return std::atomic_ref<uint32_t>(decoder->input->position).load();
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
        const Wakeup::Ticket ticket = engine_wakeup.ticket();
        lock.unlock();
        engine_wakeup.wait(ticket, WAIT_MS);
        lock.lock();
    }
    const int n = reader.read_audio(buffer, INPUT_BYTES);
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

// Lets the queued buffers play to their end, unless a stop cuts the sound short; gives up when
// none finishes for PLAY_OUT_PATIENCE_MS.
void play_out_queued() {
    int32_t last = player.buffers_in_flight;
    uint32_t since = tick_count();
    for (;;) {
        const Wakeup::Ticket ticket = engine_wakeup.ticket();
        if (player.buffers_in_flight <= 0 || (player.stop_requested && !played_to_end())) break;
        const int32_t now_in_flight = player.buffers_in_flight;
        if (now_in_flight != last) {
            last = now_in_flight;
            since = tick_count();
        } else if (tick_count() - since > PLAY_OUT_PATIENCE_MS) {
            break;
        }
        // Woken when the last buffer has played, or by a stop; looks at the count meanwhile.
        engine_wakeup.wait(ticket, WAIT_MS);
    }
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
}

// Sound that starts after the picture (a stream header's dwStart) is preceded by silence, so the
// picture starts at once and the sound comes in at its place.
void play_lead_in(const wave::WaveFormat& format, uint32_t generation, double lead_ms) {
    const uint32_t block = std::max<uint32_t>(format.block_align, 1);
    uint64_t bytes = uint64_t(lead_ms / 1000.0 * format.avg_bytes_per_sec) / block * block;
    const uint32_t piece = std::max(format.avg_bytes_per_sec / block, 1u) * block;  // a second
    std::vector<unsigned char> silence(std::min<uint64_t>(bytes, piece),
                                       format.bits_per_sample == 8 ? 0x80 : 0);
    while (bytes > 0 && !player.stop_requested) {
        const uint32_t n = uint32_t(std::min<uint64_t>(bytes, silence.size()));
        submit_audio_buffer(silence.data(), n, format.bits_per_sample / 8u, 0, generation);
        bytes -= n;
    }
}

// The loop of decoding and feeding, from the first block on, until the audio ends or a stop;
// sample_bytes is the wave output's bytes a sample.
void play(AviReader& reader, mpegaudio_decoder* decoder, uint32_t sample_bytes,
          unsigned char* buffer, int r, int n) {
    const mpegaudio_output& out = *decoder->output;
    // Paused, the device stops where it stands, so the sound stops with the picture; it goes on
    // with the playback.
    bool device_paused = false;
    while ((r == 0 || r == MPEGAUDIO_NEED_INPUT) && !player.stop_requested && n > 0) {
        while (!player.stop_requested) {
            if (player.paused) {
                if (!device_paused)
                    device_paused = wave::waveOutPause(wave_output) == wave::MMSYSERR_NOERROR;
                const Wakeup::Ticket ticket = engine_wakeup.ticket();
                if (player.paused) engine_wakeup.wait(ticket, WAIT_MS);
                r = 0;
                continue;
            }
            if (device_paused)
                device_paused = wave::waveOutRestart(wave_output) != wave::MMSYSERR_NOERROR;
            const Decoded d = decode_next(decoder);
            r = d.result;
            if (r == 0) {
                submit_audio_buffer(out.pcm, block_bytes(out), sample_bytes, d.position,
                                    d.generation);
            } else if (r != MPEGAUDIO_CALL_AGAIN) {
                break;
            }
        }
        n = feed_next(reader, decoder, buffer);
    }
    if (device_paused) wave::waveOutRestart(wave_output);
}

void run(AviReader& reader, double lead_ms) {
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
    }

    unsigned char buffer[INPUT_BYTES];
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
        // Not one frame header in the whole audio: no sound comes, and the clock goes on without.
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
    clock_output_opened(wave_output, format.avg_bytes_per_sec);
    audio_counters.sample_rate = format.samples_per_sec;
    audio_counters.channels = format.channels;

    play_lead_in(format, first.generation, lead_ms);
    const uint32_t sample_bytes = format.bits_per_sample / 8u;
    submit_audio_buffer(out.pcm, first.result == 0 ? block_bytes(out) : 0, sample_bytes,
                        first.position, first.generation);
    play(reader, decoder, sample_bytes, buffer, first.result, n);
    clock_sound_ended(false);

    play_out_queued();
    clock_sound_ended(true);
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
    take_audio_base(*reader);
    // Taken before the thread starts, so the clock never counts the sound as started early.
    const double lead_ms = clock_begin(*reader, LONGEST_LEAD_IN_MS);
    // Each playback's first wait passes at once, as the first one of the process does.
    audio_event.reset();
    audio_event.set();
    const Event::Round round = stopped_audio_event.reset();
    audio_worker.start(
        [reader, round, lead_ms](std::stop_token) { audio_thread(reader, round, lead_ms); });
    return true;
}

void wait_for_audio_thread() {
    stopped_audio_event.wait();
    audio_worker.join();
}

void close_audio_input() {
    std::lock_guard lock(input_lock);
    if (!running_decoder) return;
    film_codec->decoder_input_close(running_decoder);
    input_reopening = true;
    // Blocks still queued from the old input play on; the clock counts the new input's sound
    // from its first block.
    input_generation += 1;
}

void open_audio_input() {
    std::lock_guard lock(input_lock);
    if (!running_decoder) return;
    film_codec->decoder_input_open(running_decoder);
    input_reopening = false;
    clock_input_start(*film);
    engine_wakeup.notify();
}

}  // namespace

void audio_thread(AviReader* reader, Event::Round round, double lead_ms) {
    run(*reader, lead_ms);
    clock_sound_ended(true);
    stopped_audio_event.set(round);
}

void install_audio_thread() {
    audio_hooks.start = start_audio_thread;
    audio_hooks.wait_end = wait_for_audio_thread;
    audio_hooks.input_close = close_audio_input;
    audio_hooks.input_open = open_audio_input;
    audio_hooks.position = sound_position;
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

}  // namespace corvimo
