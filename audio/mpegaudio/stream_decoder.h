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

// Stores the input position so that a thread outside the call may read it at any time.
void set_position(mpegaudio_input* input, uint32_t position);

}  // namespace corvimo::mpegaudio
