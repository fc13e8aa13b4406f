/*
 * Retires each buffer reported done: counts its bytes as played or the buffer as unplayed, frees
 * it, then signals according to how many are still in flight.
 */
#include <cstdlib>

#include "audio/audio_thread.h"
#include "audio/wave_buffer.h"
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
    wave::waveOutUnprepareHeader(handle, &buffer->header, sizeof(wave::WaveHeader));
    std::free(buffer);
    // fetch_sub returns the count before subtracting, hence the extra - 1: going from 11 to 10
    // sets the event, 10 to 9 does not.
    const int32_t in_flight = player.buffers_in_flight.fetch_sub(1) - 1;
    if (in_flight == 10) audio_event.set();
    if (in_flight == 0) engine_wakeup.notify();  // the sound has played out
}

}  // namespace corvimo
