#include <cstdlib>

#include "audio/audio_thread.h"
#include "audio/wave_buffer.h"
#include "playback/clock.h"
#include "playback/player_state.h"

namespace corvimo {

void wave_done_callback(wave::HWAVEOUT handle, unsigned message, uintptr_t, uintptr_t param1,
                        uintptr_t) {
    if (message != wave::WOM_DONE) return;
    auto* buffer = reinterpret_cast<WaveBuffer*>(param1);
    const uint32_t length = buffer->header.buffer_length;
    if (resetting_output) {
        audio_counters.buffers_unplayed += 1;
    } else {
        audio_counters.pcm_bytes_played += length;
    }
    if (buffer->input_generation == input_generation) {
        const double fraction = double(uint32_t(buffer->header.user)) / player.audio_base;
        player.AudioClock = truncate_to_int32(player.frames_remaining * fraction + 1.0);
        if (!resetting_output) {
            const uint64_t played = input_bytes_played += length;
            const uint32_t rate = output_bytes_per_second;
            if (rate > 0) played_ms = input_start_ms + double(played) * 1000.0 / rate;
        }
    }
    wave::waveOutUnprepareHeader(handle, &buffer->header, sizeof(wave::WaveHeader));
    std::free(buffer);
    if (player.buffers_in_flight.fetch_sub(1) - 1 == 10) audio_event.set();
}

}  // namespace corvimo
