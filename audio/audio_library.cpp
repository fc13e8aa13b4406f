#include "audio/audio_library.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace corvimo {

AudioLibrary audio_library{};

namespace {

void* module_handle = nullptr;

std::string own_directory() {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) {
        return {};
    }
    const std::string exe(path, static_cast<size_t>(n));
    const size_t slash = exe.rfind('/');
    return slash == std::string::npos ? std::string() : exe.substr(0, slash + 1);
}

void* open_module() {
    if (const char* chosen = std::getenv(kAudioModuleVariable); chosen != nullptr) {
        return dlopen(chosen, RTLD_NOW | RTLD_LOCAL);
    }
    const std::string dir = own_directory();
    if (!dir.empty()) {
        if (void* handle = dlopen((dir + kAudioModuleName).c_str(), RTLD_NOW | RTLD_LOCAL)) {
            return handle;
        }
    }
    return dlopen(kAudioModuleName, RTLD_NOW | RTLD_LOCAL);
}

template <typename Function>
bool look_up(Function& entry, const char* name) {
    entry = reinterpret_cast<Function>(dlsym(module_handle, name));
    return entry != nullptr;
}

bool look_up_all(AudioLibrary& lib) {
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

}  // namespace

bool load_audio_library() {
    audio_library = AudioLibrary{};
    if (module_handle != nullptr) {
        dlclose(module_handle);
    }
    module_handle = open_module();
    if (module_handle == nullptr) {
        return false;
    }
    AudioLibrary found{};
    if (!look_up_all(found)) {
        dlclose(module_handle);
        module_handle = nullptr;
        return false;
    }
    found.available = true;
    audio_library = found;
    return true;
}

}  // namespace corvimo
