/*
 * Opens the decoder modules with dlopen, resolves their entry points into tables of function
 * pointers and picks the table that suits a film's audio path. load_audio_library runs load over
 * the modules array, which ties each global table to its file name, environment variable and open
 * handle. library_for only reads those two tables, so it gives null for MPEG and AC-3 until their
 * load has succeeded.
 */
#include "audio/audio_library.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <type_traits>

#include "avi/avi_reader.h"

namespace corvimo {

AudioLibrary audio_library{};
AudioLibrary ac3_library{};

namespace {

struct Module {
    AudioLibrary& library;
    const char* name;
    const char* variable;
    // Kept open while library is filled, since its pointers lead into the mapped module.
    void* handle = nullptr;
};
Module modules[] = {{audio_library, AUDIO_MODULE_NAME, AUDIO_MODULE_VARIABLE},
                    {ac3_library, AC3_MODULE_NAME, AC3_MODULE_VARIABLE}};

std::string own_directory() {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) {
        return {};
    }
    // readlink adds no terminating zero, so the length has to come from n.
    const std::string exe(path, static_cast<size_t>(n));
    const size_t slash = exe.rfind('/');
    // Keeps the slash, so a name can be appended directly: /opt/x/player gives /opt/x/.
    return slash == std::string::npos ? std::string() : exe.substr(0, slash + 1);
}

void* open_module(const Module& m) {
    if (const char* chosen = std::getenv(m.variable); chosen != nullptr) {
        // No fallback: if the chosen file fails to load, the module counts as missing.
        return dlopen(chosen, RTLD_NOW | RTLD_LOCAL);
    }
    const std::string dir = own_directory();
    if (!dir.empty()) {
        if (void* handle = dlopen((dir + m.name).c_str(), RTLD_NOW | RTLD_LOCAL)) {
            return handle;
        }
    }
    // A bare name without a slash makes dlopen search the system's library path.
    return dlopen(m.name, RTLD_NOW | RTLD_LOCAL);
}

bool look_up_all(void* module_handle, AudioLibrary& lib) {
    auto look_up = [module_handle](auto& entry, const char* name) {
        entry =
            reinterpret_cast<std::remove_reference_t<decltype(entry)>>(dlsym(module_handle, name));
        return entry != nullptr;
    };
    // Stops at the first missing name, leaving lib partly filled; load therefore passes a local
    // table and publishes it only when complete.
    return look_up(lib.mpeg_codec_module_register, "mpeg_codec_module_register") &&
           look_up(lib.memory_input_feed, "memory_input_feed") &&
           look_up(lib.memory_input_module_register, "memory_input_module_register") &&
           look_up(lib.audio_output_module_register, "audio_output_module_register") &&
           look_up(lib.decoder_input_new, "decoder_input_new") &&
           look_up(lib.decoder_input_open, "decoder_input_open") &&
           look_up(lib.decoder_input_close, "decoder_input_close") &&
           look_up(lib.decoder_input_delete, "decoder_input_delete") &&
           look_up(lib.decoder_new, "decoder_new") &&
           look_up(lib.decoder_delete, "decoder_delete") &&
           look_up(lib.decoder_input_module_register, "decoder_input_module_register") &&
           look_up(lib.decoder_codec_module_register, "decoder_codec_module_register") &&
           look_up(lib.decoder_decode, "decoder_decode");
}


void load(Module& m) {
    // Cleared before dlclose, so the table never holds pointers into an unloaded module.
    m.library = AudioLibrary{};
    if (m.handle != nullptr) {
        dlclose(m.handle);
    }
    m.handle = open_module(m);
    if (m.handle == nullptr) {
        return;
    }
    AudioLibrary found{};
    if (!look_up_all(m.handle, found)) {
        dlclose(m.handle);
        m.handle = nullptr;
        return;
    }
    found.available = true;
    m.library = found;
}

}  // namespace

bool load_audio_library() {
    for (Module& m : modules) load(m);
    return audio_library.available;
}

const AudioLibrary* library_for(const AviReader& reader) {
    const AudioLibrary* chosen = nullptr;
    switch (audio_path(reader)) {
    case AudioPath::mpeg: chosen = &audio_library; break;
    case AudioPath::ac3: chosen = &ac3_library; break;
    case AudioPath::pcm:
        // This call also sets the block format for the next PCM decoder, so it belongs right
        // before that decoder is made.
        chosen = &pcm_library(uint32_t(reader.audio_channels), uint32_t(reader.audio_bits),
                              reader.audio_sample_rate);
        break;
    case AudioPath::none:
    case AudioPath::unsupported: break;
    }
    return chosen && chosen->available ? chosen : nullptr;
}

}  // namespace corvimo
