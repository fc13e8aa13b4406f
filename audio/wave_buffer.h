#pragma once
// The wave buffers of the audio thread: one allocation per block of PCM, the wave header first,
// freed by the completion callback.
#include <atomic>
#include <cstdint>

#include "platform/wave_out.h"
#include "playback/clock.h"

namespace corvimo {

struct AviReader;

struct WaveBuffer {
    wave::WaveHeader header;  // user: the decoder's input position when the block was submitted
    // The PCM follows.
};

// The wave output the audio thread has open; set and used by the audio thread only.
extern wave::HWAVEOUT wave_output;
// The current decoder input's number: changed when the window closes the input, so the clock
// tells the sound of the new input from blocks still queued from the old one.
extern std::atomic<uint32_t> input_generation;

// The clock of the sound heard (audio_clock.cpp).
// A playback's audio thread begins, in one step: the audio stream's place in the film from its
// headers, the decoder input at the reader's audio cursor, and the silence (ms, at most
// longest_lead_ms, returned) that goes first because the input starts after the playback's
// starting point, which the clock counts as the input's first sound.
double clock_begin(AviReader& reader, double longest_lead_ms);
// The decoder input reopens at the reader's audio cursor.
void clock_input_start(AviReader& reader);
void clock_output_opened(wave::HWAVEOUT handle, uint32_t bytes_per_second);
// A buffer of bytes from input number generation was written to the wave output.
void clock_buffer_written(uint32_t generation, uint32_t bytes);
// No more sound will come; output_closed: the wave output has gone too.
void clock_sound_ended(bool output_closed);
// The position of the sound heard, for the playback loop (audio_hooks.position).
void sound_position(SoundPosition& sound);

// Counters of audio_report().
struct AudioCounters {
    std::atomic<uint64_t> audio_bytes_fed{0}, pcm_bytes_queued{0}, pcm_bytes_played{0};
    std::atomic<uint64_t> audio_buffers{0}, buffers_unplayed{0};
    std::atomic<uint32_t> sample_rate{0}, channels{0};
    // The sound of the film played last: its AudioPath, format tag, and whether a library plays it.
    std::atomic<int> path{0};
    std::atomic<uint32_t> format_tag{0};
    std::atomic<bool> playable{false};
};
extern AudioCounters audio_counters;

// Set on the thread calling waveOutReset while it runs: the buffers it gets back were not played.
extern thread_local bool resetting_output;

// Copies n bytes of PCM into a buffer of its own, scaled by the volume as PCM of sample_bytes bytes
// a sample (the wave output's format), and queues it to wave_output, with the decoder's input
// position and input number. Waits at most 5,000 ms for "AUDIO" while more than 10 buffers are
// queued.
void submit_audio_buffer(const void* pcm, uint32_t n, uint32_t sample_bytes, uint32_t position,
                         uint32_t generation);

// The completion callback given to waveOutOpen: for each finished buffer (WOM_DONE) sets the
// clock from its position, frees it and counts it off.
void wave_done_callback(wave::HWAVEOUT handle, unsigned message, uintptr_t instance,
                        uintptr_t param1, uintptr_t param2);

}  // namespace corvimo
