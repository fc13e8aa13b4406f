// The audio decoding modules, loaded once at start by name, and their thirteen entry points: MPEG
// audio (libcorvimo-mpegaudio) and AC-3 (libcorvimo-ac3); PCM goes through a module of the same
// entry points inside the player, which hands the bytes back undecoded.
#pragma once

#include "audio/mpegaudio/mpegaudio.h"

namespace corvimo {

// File name of the module, found beside the program or on the system's library search path.
inline constexpr const char* AUDIO_MODULE_NAME = "libcorvimo-mpegaudio.so";
// When set, names the one module file to load instead.
inline constexpr const char* AUDIO_MODULE_VARIABLE = "CORVIMO_AUDIO_MODULE";
inline constexpr const char* AC3_MODULE_NAME = "libcorvimo-ac3.so";
inline constexpr const char* AC3_MODULE_VARIABLE = "CORVIMO_AC3_MODULE";

// The entry points in the order they are looked up; all set or all null.
struct AudioLibrary {
    decltype(&::mpeg_codec_module_register) mpeg_codec_module_register;
    decltype(&::memory_input_feed) memory_input_feed;
    decltype(&::memory_input_module_register) memory_input_module_register;
    decltype(&::audio_output_module_register) audio_output_module_register;
    decltype(&::decoder_input_new) decoder_input_new;
    decltype(&::decoder_input_open) decoder_input_open;
    decltype(&::decoder_input_close) decoder_input_close;
    decltype(&::decoder_input_delete) decoder_input_delete;
    decltype(&::decoder_new) decoder_new;
    decltype(&::decoder_delete) decoder_delete;
    decltype(&::decoder_input_module_register) decoder_input_module_register;
    decltype(&::decoder_codec_module_register) decoder_codec_module_register;
    decltype(&::decoder_decode) decoder_decode;
    bool available;  // false: audio unavailable, Audio is off and greyed
};

extern AudioLibrary audio_library;  // MPEG audio
extern AudioLibrary ac3_library;

// Loads both modules and looks up every entry point; a missing module or entry point leaves its
// library unavailable and all null. Returns audio_library.available (the MPEG module: without it
// Audio is off and greyed). Called once at start; a later call unloads the previous modules first.
bool load_audio_library();

// The PCM module, set to hand out blocks of the format given to the next decoder it makes.
const AudioLibrary& pcm_library(uint32_t channels, uint32_t bits, uint32_t sample_rate);

struct AviReader;
// The library that plays the film's sound, from its audio format; null when no library can play
// it (a format no module decodes, or a module that could not be loaded).
const AudioLibrary* library_for(const AviReader& reader);

}  // namespace corvimo
