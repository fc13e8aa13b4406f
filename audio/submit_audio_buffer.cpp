#include <cstdlib>
#include <cstring>
#include <new>

#include "audio/audio_thread.h"
#include "audio/volume.h"
#include "audio/wave_buffer.h"
#include "playback/player_state.h"

namespace corvimo {

void submit_audio_buffer(const void* pcm, uint32_t n, uint32_t sample_bytes, uint32_t position,
                         uint32_t generation) {
    if (player.buffers_in_flight > 10) audio_event.wait(5000);  // on whatever the outcome

    void* memory = std::malloc(sizeof(WaveBuffer) + n);
    if (memory == nullptr) return;  // no memory for this block: the sound skips it
    auto* buffer = new (memory) WaveBuffer{};
    char* data = reinterpret_cast<char*>(buffer + 1);
    if (n > 0) std::memcpy(data, pcm, n);
    apply_volume(data, n, sample_bytes);
    buffer->header.data = data;
    buffer->header.buffer_length = n;
    buffer->header.bytes_recorded = n;
    buffer->header.user = position;

    // Counted before it is written, so a buffer finished at once never takes the count below 0.
    player.buffers_in_flight += 1;
    wave::waveOutPrepareHeader(wave_output, &buffer->header, sizeof(wave::WaveHeader));
    if (wave::waveOutWrite(wave_output, &buffer->header, sizeof(wave::WaveHeader)) !=
        wave::MMSYSERR_NOERROR) {
        // Never queued, so it never comes back through the callback.
        wave::waveOutUnprepareHeader(wave_output, &buffer->header, sizeof(wave::WaveHeader));
        std::free(memory);
        player.buffers_in_flight -= 1;
        return;
    }
    clock_buffer_written(generation, n);
    audio_counters.audio_buffers += 1;
    audio_counters.pcm_bytes_queued += n;
}

}  // namespace corvimo
