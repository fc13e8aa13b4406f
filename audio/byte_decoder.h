// What the PCM and AC-3 modules share behind the thirteen entry points: a decoder record that
// keeps the bytes fed until its decode takes them, the memory input and the module records.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <new>
#include <vector>

#include "audio/mpegaudio/mpegaudio.h"

namespace corvimo::byte_decoder {

struct ByteDecoder;

struct ByteInput : mpegaudio_input {
    ByteInput() : mpegaudio_input{} {}
    ByteDecoder* owner = nullptr;
    bool open = false;
};

struct ByteDecoder : mpegaudio_decoder {
    ByteDecoder() : mpegaudio_decoder{} {}
    virtual ~ByteDecoder() = default;
    std::mutex lock;  // held by every entry point for this decoder
    ByteInput in;
    mpegaudio_output out{};
    std::vector<unsigned char> pending;  // fed and not taken yet
    uint32_t consumed = 0;               // bytes taken since the input was opened
    virtual void restart() {}            // the input was opened again: forget the stream
};

inline ByteDecoder* of(mpegaudio_decoder* decoder) { return static_cast<ByteDecoder*>(decoder); }

// The first count bytes fed are taken: the input position moves past them.
inline void take(ByteDecoder* d, size_t count) {
    d->pending.erase(d->pending.begin(), d->pending.begin() + std::ptrdiff_t(count));
    d->consumed += uint32_t(count);
    std::atomic_ref<uint32_t>(d->in.position).store(d->consumed, std::memory_order_relaxed);
}

inline int make(ByteDecoder* d, mpegaudio_decoder** decoder) {
    if (!d) return MPEGAUDIO_ERROR_OUT_OF_MEMORY;
    d->output = &d->out;
    *decoder = d;
    return MPEGAUDIO_SUCCESS;
}

inline int destroy(mpegaudio_decoder* decoder) {
    if (!decoder) return MPEGAUDIO_ERROR_INVALID_PARAMETERS;
    delete of(decoder);
    return MPEGAUDIO_SUCCESS;
}

inline int register_codec(mpegaudio_codec_module* module, const char* name) {
    if (!module) return MPEGAUDIO_ERROR_INVALID_PARAMETERS;
    *module = {MPEGAUDIO_CODEC_MPEG, name};
    return MPEGAUDIO_SUCCESS;
}

inline int register_input(mpegaudio_input_module* module) {
    if (!module) return MPEGAUDIO_ERROR_INVALID_PARAMETERS;
    *module = {MPEGAUDIO_INPUT_MEMORY, "memory"};
    return MPEGAUDIO_SUCCESS;
}

inline int accept(const void* decoder, const void* module) {
    return decoder && module ? MPEGAUDIO_SUCCESS : MPEGAUDIO_ERROR_INVALID_PARAMETERS;
}

inline int new_input(mpegaudio_decoder* decoder, const char* name) {
    if (!decoder || name) return MPEGAUDIO_ERROR_INVALID_PARAMETERS;
    ByteDecoder* d = of(decoder);
    std::lock_guard guard(d->lock);
    d->in.owner = d;
    d->in.handle = static_cast<mpegaudio_input*>(&d->in);
    d->input = &d->in;
    return MPEGAUDIO_SUCCESS;
}

enum class Reset { open, close, remove };

// Opening, closing and deleting the input all drop what was fed; opening starts at position 0.
inline int reset(mpegaudio_decoder* decoder, Reset how) {
    if (!decoder) return MPEGAUDIO_ERROR_INVALID_PARAMETERS;
    ByteDecoder* d = of(decoder);
    std::lock_guard guard(d->lock);
    if (!d->input) return MPEGAUDIO_ERROR_NO_INPUT;
    d->pending.clear();
    d->in.open = how == Reset::open;
    if (how == Reset::open) {
        d->consumed = 0;
        std::atomic_ref<uint32_t>(d->in.position).store(0, std::memory_order_relaxed);
        d->restart();
    }
    if (how == Reset::remove) d->input = nullptr;
    return MPEGAUDIO_SUCCESS;
}

inline int feed(void* handle, const unsigned char* bytes, int count) {
    if (!handle || count < 0 || (count > 0 && !bytes)) return MPEGAUDIO_ERROR_INVALID_PARAMETERS;
    ByteDecoder* d = static_cast<ByteInput*>(static_cast<mpegaudio_input*>(handle))->owner;
    std::lock_guard guard(d->lock);
    if (!d->in.open) return MPEGAUDIO_ERROR_NO_INPUT;
    try {
        d->pending.insert(d->pending.end(), bytes, bytes + count);
    } catch (const std::bad_alloc&) {
        return MPEGAUDIO_ERROR_OUT_OF_MEMORY;
    }
    return MPEGAUDIO_SUCCESS;
}

}  // namespace corvimo::byte_decoder
