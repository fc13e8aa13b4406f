// The memory input: bytes appended by the caller, consumed by the decoder in order.
#include "audio/mpegaudio/stream_decoder.h"

#include <atomic>
#include <mutex>
#include <new>

using corvimo::mpegaudio::describe_module;
using corvimo::mpegaudio::input_of;
using corvimo::mpegaudio::InputState;
using corvimo::mpegaudio::register_module;
using corvimo::mpegaudio::state_of;
using corvimo::mpegaudio::StreamDecoder;

namespace corvimo::mpegaudio {

// Relaxed order is enough because the number stands alone: a reader gets a whole value but may
// conclude nothing from it about other fields.
void set_position(mpegaudio_input* input, uint32_t position) {
    std::atomic_ref<uint32_t>(input->position).store(position, std::memory_order_relaxed);
}

}  // namespace corvimo::mpegaudio

namespace {

// Runs with the decoder's lock held by the caller. The open flag makes a second close do nothing,
// and the position is left as it was, so it stays readable until the next open sets it to 0.
void close_engine_input(StreamDecoder* d, InputState* in) {
    if (in->open) {
        mpg123_close(d->engine);
        in->open = false;
    }
}

}  // namespace

extern "C" {

int memory_input_module_register(mpegaudio_input_module* module) {
    return describe_module(module, MPEGAUDIO_INPUT_MEMORY, "memory");
}

// Sets the flag that decoder_input_new checks, so this call has to come first.
int decoder_input_module_register(mpegaudio_decoder* decoder,
                                  const mpegaudio_input_module* module) {
    return register_module(decoder, module, MPEGAUDIO_INPUT_MEMORY,
                           &StreamDecoder::input_module_registered);
}

int decoder_input_new(mpegaudio_decoder* decoder, const char* name, int module) {
    if (decoder == nullptr) {
        return MPEGAUDIO_ERROR_INVALID_PARAMETERS;
    }
    StreamDecoder* d = state_of(decoder);
    std::lock_guard guard(d->lock);
    if (!d->input_module_registered) {
        return MPEGAUDIO_ERROR_NO_MODULE;
    }
    if (name != nullptr ||
        (module != MPEGAUDIO_INPUT_AUTOSELECT && module != MPEGAUDIO_INPUT_MEMORY)) {
        return MPEGAUDIO_ERROR_NOT_SUPPORTED;
    }
    if (d->input != nullptr) {
        return MPEGAUDIO_ERROR_INVALID_PARAMETERS;  // one input per decoder
    }
    auto* in = new (std::nothrow) InputState;
    if (in == nullptr) {
        return MPEGAUDIO_ERROR_OUT_OF_MEMORY;
    }
    in->owner = d;
    // Converted to the base type before it becomes a void pointer, because memory_input_feed casts
    // back through that same type.
    in->handle = static_cast<mpegaudio_input*>(in);
    d->input = in;
    return MPEGAUDIO_SUCCESS;
}

int decoder_input_open(mpegaudio_decoder* decoder) {
    if (decoder == nullptr) {
        return MPEGAUDIO_ERROR_INVALID_PARAMETERS;
    }
    StreamDecoder* d = state_of(decoder);
    std::lock_guard guard(d->lock);
    InputState* in = input_of(d);
    if (in == nullptr) {
        return MPEGAUDIO_ERROR_NO_INPUT;
    }
    // A reopen first ends the old stream. If the engine then fails to open, the input stays closed
    // and feeding is refused.
    close_engine_input(d, in);
    if (mpg123_open_feed(d->engine) != MPG123_OK) {
        return MPEGAUDIO_ERROR_FAILURE;
    }
    in->open = true;
    in->fed = 0;
    corvimo::mpegaudio::set_position(in, 0);
    return MPEGAUDIO_SUCCESS;
}

int decoder_input_close(mpegaudio_decoder* decoder) {
    if (decoder == nullptr) {
        return MPEGAUDIO_ERROR_INVALID_PARAMETERS;
    }
    StreamDecoder* d = state_of(decoder);
    std::lock_guard guard(d->lock);
    InputState* in = input_of(d);
    if (in == nullptr) {
        return MPEGAUDIO_ERROR_NO_INPUT;
    }
    close_engine_input(d, in);
    return MPEGAUDIO_SUCCESS;
}

// Takes the lock itself, so decoder_delete calls it without holding the lock, which is not
// recursive. The handle given out for this input is dead afterwards.
int decoder_input_delete(mpegaudio_decoder* decoder) {
    if (decoder == nullptr) {
        return MPEGAUDIO_ERROR_INVALID_PARAMETERS;
    }
    StreamDecoder* d = state_of(decoder);
    std::lock_guard guard(d->lock);
    InputState* in = input_of(d);
    if (in == nullptr) {
        return MPEGAUDIO_ERROR_NO_INPUT;
    }
    close_engine_input(d, in);
    d->input = nullptr;
    delete in;
    return MPEGAUDIO_SUCCESS;
}

// Only hands the bytes to the engine; the position moves later, when decoder_decode works out how
// many of them are used up.
int memory_input_feed(void* handle, const unsigned char* bytes, int count) {
    if (handle == nullptr || count < 0 || (count > 0 && bytes == nullptr)) {
        return MPEGAUDIO_ERROR_INVALID_PARAMETERS;
    }
    auto* in = static_cast<InputState*>(static_cast<mpegaudio_input*>(handle));
    StreamDecoder* d = in->owner;
    std::lock_guard guard(d->lock);
    if (!in->open) {
        return MPEGAUDIO_ERROR_NO_INPUT;
    }
    // Checked after the open flag, so an empty feed still reports a closed input; bytes may be
    // null here and never reaches the engine.
    if (count == 0) {
        return MPEGAUDIO_SUCCESS;
    }
    const int r = mpg123_feed(d->engine, bytes, static_cast<size_t>(count));
    if (r != MPG123_OK) {
        return r == MPG123_OUT_OF_MEM ? MPEGAUDIO_ERROR_OUT_OF_MEMORY : MPEGAUDIO_ERROR_FAILURE;
    }
    // Counted only once the engine has accepted the bytes, since update_position subtracts the
    // engine's unread bytes from this total: 4096 fed with 1000 unread gives position 3096.
    in->fed += static_cast<uint64_t>(count);
    return MPEGAUDIO_SUCCESS;
}

}  // extern "C"
