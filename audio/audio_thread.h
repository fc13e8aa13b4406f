#pragma once
// The audio thread of a playback with Audio on: it feeds the film's audio to the audio module 8,192
// bytes at a time and queues every block of PCM to wave output. The audio clock is the time of the
// sound the device has played (audio_clock.cpp), so the picture follows the sound really heard.
#include <cstdint>
#include <string>

#include "platform/sync.h"

namespace corvimo {

struct AviReader;

// "AUDIO": signalled when a place among the queued wave buffers frees (11 down to 10).
extern Event audio_event;
// "StoppedAudio": signalled by the audio thread as its last act.
extern Event stopped_audio_event;

// Fills the playback engine's audio seam (start, wait for the end, input close and reopen). Each
// front end calls it once at start-up, after load_audio_library(); without the module loaded
// every playback keeps the time clock.
void install_audio_thread();

// Body of the audio thread: plays reader's audio from its audio position, after lead_ms of
// silence; ends with stopped_audio_event.set(round).
void audio_thread(AviReader* reader, Event::Round round, double lead_ms);

// What the audio threads of this process have done, for reports.
struct AudioReport {
    uint64_t audio_bytes_fed = 0;   // bytes of the films' audio fed to the module
    uint64_t pcm_bytes_queued = 0;  // PCM bytes submitted to wave output
    uint64_t pcm_bytes_played = 0;  // PCM bytes handed to the device to their last sample
    uint64_t audio_buffers = 0;     // wave buffers submitted
    uint64_t buffers_unplayed = 0;  // returned by a reset before they were played
    uint32_t sample_rate = 0;       // of the wave output opened last
    uint32_t channels = 0;
    // The sound of the film played last: "mpeg", "pcm", "ac3", "none", or "unsupported " and the
    // format ("unsupported 0x0161"; "unsupported ac3" without the AC-3 module).
    std::string format = "none";
};
AudioReport audio_report();

// Where in the film the sound the device has played has got to, in milliseconds of film time from
// the first frame (between device callbacks by the steady clock); NaN while no wave output is open.
double audio_played_ms();

}  // namespace corvimo
