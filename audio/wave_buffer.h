#pragma once
// The wave buffers of the audio thread: one allocation per block of PCM, the wave header first,
// freed by the completion callback.
#include <atomic>
#include <cstdint>

#include "platform/wave_out.h"

namespace corvimo {

struct WaveBuffer {
    wave::WaveHeader header;  // user: the decoder's input position when the block was submitted
    // The number of the decoder input the block came from: blocks from before a seek or the end
    // of fast forward finish without moving the clock.
    uint32_t input_generation;
    // The PCM follows.
};

// The wave output the audio thread has open; set and used by the audio thread only.
extern wave::HWAVEOUT wave_output;
// The current decoder input's number: changed when the window closes the input.
extern std::atomic<uint32_t> input_generation;
// Film time at which the current decoder input starts, in milliseconds, and the PCM bytes of the
// current input the device has played; the callback derives audio_played_ms() from them.
extern std::atomic<double> input_start_ms;
extern std::atomic<uint64_t> input_bytes_played;
extern std::atomic<double> played_ms;
extern std::atomic<uint32_t> output_bytes_per_second;  // of wave_output's format

// Counters of audio_report().
struct AudioCounters {
    std::atomic<uint64_t> audio_bytes_fed{0}, pcm_bytes_queued{0}, pcm_bytes_played{0};
    std::atomic<uint64_t> audio_buffers{0}, buffers_unplayed{0};
    std::atomic<uint32_t> sample_rate{0}, channels{0};
};
extern AudioCounters audio_counters;

// Set on the thread calling waveOutReset while it runs: the buffers it gets back were not played.
extern thread_local bool resetting_output;

// Copies n bytes of PCM into a buffer of its own, scaled by the volume, and queues it to wave_output, with the decoder's
// input position and input number. Waits at most 5,000 ms for "AUDIO" while more than 10 buffers
// are queued.
void submit_audio_buffer(const void* pcm, uint32_t n, uint32_t position, uint32_t generation);

// The completion callback given to waveOutOpen: for each finished buffer (WOM_DONE) sets the
// clock from its position, frees it and counts it off.
void wave_done_callback(wave::HWAVEOUT handle, unsigned message, uintptr_t instance,
                        uintptr_t param1, uintptr_t param2);

}  // namespace corvimo
