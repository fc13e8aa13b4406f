// The module's own state behind the public records.
#pragma once

#include "audio/mpegaudio/mpegaudio.h"

#include <mpg123.h>

#include <cstdint>
#include <mutex>
#include <vector>

namespace corvimo::mpegaudio {

struct StreamDecoder;

struct InputState : mpegaudio_input {
    InputState() : mpegaudio_input{} {}
    StreamDecoder* owner = nullptr;
    bool open = false;
    uint64_t fed = 0;  // bytes fed since the input was opened
};

struct StreamDecoder : mpegaudio_decoder {
    StreamDecoder() : mpegaudio_decoder{} {}
    mpegaudio_output out{};
    std::mutex lock;  // held by every entry point for this decoder
    mpg123_handle* engine = nullptr;
    bool codec_registered = false;
    bool input_module_registered = false;
    bool format_known = false;  // a stream has told its format since the decoder was made
    std::vector<unsigned char> pcm;
};

inline StreamDecoder* state_of(mpegaudio_decoder* decoder) {
    return static_cast<StreamDecoder*>(decoder);
}

inline InputState* input_of(StreamDecoder* decoder) {
    return static_cast<InputState*>(decoder->input);
}

// Fills a module record with its id and name; MPEGAUDIO_ERROR_INVALID_PARAMETERS for no record.
template <typename Module>
int describe_module(Module* module, int32_t id, const char* name) {
    if (module == nullptr) {
        return MPEGAUDIO_ERROR_INVALID_PARAMETERS;
    }
    module->id = id;
    module->name = name;
    return MPEGAUDIO_SUCCESS;
}

// Marks the decoder's `registered` flag for a module record whose id is `expected`; the error for
// a missing decoder or record, or a record of another module.
template <typename Module>
int register_module(mpegaudio_decoder* decoder, const Module* module, int32_t expected,
                    bool StreamDecoder::*registered) {
    if (decoder == nullptr || module == nullptr) {
        return MPEGAUDIO_ERROR_INVALID_PARAMETERS;
    }
    if (module->id != expected) {
        return MPEGAUDIO_ERROR_NOT_SUPPORTED;
    }
    StreamDecoder* d = state_of(decoder);
    std::lock_guard guard(d->lock);
    d->*registered = true;
    return MPEGAUDIO_SUCCESS;
}

// Stores the input position so that a thread outside the call may read it at any time.
void set_position(mpegaudio_input* input, uint32_t position);

}  // namespace corvimo::mpegaudio
