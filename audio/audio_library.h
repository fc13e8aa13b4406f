// The MPEG audio decoding module, loaded once at start by name, and its thirteen entry points.
#pragma once

#include "audio/mpegaudio/mpegaudio.h"

namespace corvimo {

// File name of the module, found beside the program or on the system's library search path.
inline constexpr const char* kAudioModuleName = "libcorvimo-mpegaudio.so";
// When set, names the one module file to load instead.
inline constexpr const char* kAudioModuleVariable = "CORVIMO_AUDIO_MODULE";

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

extern AudioLibrary audio_library;

// Loads the module and looks up every entry point; a missing module or entry point leaves
// audio_library unavailable and all null. Returns audio_library.available. Called once at
// start; a later call unloads the previous module first.
bool load_audio_library();

}  // namespace corvimo
