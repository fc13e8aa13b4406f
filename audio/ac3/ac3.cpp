// libcorvimo-ac3: AC-3 sound decoded by liba52 behind the thirteen entry points of the MPEG audio
// module, downmixed to stereo by the library's own downmix, as 16-bit PCM.
#include <cmath>

#include "audio/byte_decoder.h"

extern "C" {
#include <a52dec/a52.h>
}

using namespace corvimo::byte_decoder;

namespace {

constexpr int SYNC_INFO_BYTES = 7;
constexpr int BLOCKS = 6;           // audio blocks of a frame
constexpr int BLOCK_SAMPLES = 256;  // samples per channel of a block
constexpr size_t FRAME_SAMPLES = BLOCKS * BLOCK_SAMPLES;
// An AC-3 frame is at most 1,920 16-bit words long.
constexpr size_t MAX_FRAME_BYTES = 3840;

struct Ac3Decoder : ByteDecoder {
    void restart() override { held = false; }
    ~Ac3Decoder() override {
        if (engine) a52_free(engine);
    }
    a52_state_t* engine = nullptr;
    std::vector<int16_t> pcm = std::vector<int16_t>(FRAME_SAMPLES * 2);
    unsigned char frame[MAX_FRAME_BYTES] = {};
    bool held = false;  // a block decoded behind a change of rate, for the next call
};

int16_t to_pcm(sample_t v) {
    const long s = std::lround(double(v) * 32768.0);
    return int16_t(std::clamp(s, -32768L, 32767L));
}

// Decodes one frame held in d->frame into d->pcm; false when the library refuses it.
bool decode_frame(Ac3Decoder* d) {
    // What is wanted (stereo, at a level that never clips); the library says what it gives.
    int flags = A52_STEREO | A52_ADJUST_LEVEL;
    sample_t level = 1;
    if (a52_frame(d->engine, d->frame, &flags, &level, 0) != 0) return false;
    const bool mono = (flags & A52_CHANNEL_MASK) == A52_MONO;
    for (int b = 0; b < BLOCKS; ++b) {
        if (a52_block(d->engine) != 0) return false;
        const sample_t* s = a52_samples(d->engine);
        int16_t* out = d->pcm.data() + size_t(b) * BLOCK_SAMPLES * 2;
        for (int i = 0; i < BLOCK_SAMPLES; ++i) {
            out[2 * i] = to_pcm(s[i]);
            out[2 * i + 1] = to_pcm(mono ? s[i] : s[BLOCK_SAMPLES + i]);
        }
    }
    return true;
}

}  // namespace

extern "C" {

MPEGAUDIO_EXPORT int decoder_new(mpegaudio_decoder** decoder) {
    if (!decoder) return MPEGAUDIO_ERROR_INVALID_PARAMETERS;
    *decoder = nullptr;
    auto* d = new (std::nothrow) Ac3Decoder;
    if (d) {
        d->engine = a52_init(0);
        if (!d->engine) {
            delete d;
            return MPEGAUDIO_ERROR_FAILURE;
        }
        // channels and sample_rate stay 0 until the first frame header has been read.
        d->out = {d->pcm.data(), 0, 2, 0, 0};
    }
    return make(d, decoder);
}

MPEGAUDIO_EXPORT int decoder_delete(mpegaudio_decoder* decoder) { return destroy(decoder); }
MPEGAUDIO_EXPORT int mpeg_codec_module_register(mpegaudio_codec_module* module) {
    return register_codec(module, "ac3");
}
MPEGAUDIO_EXPORT int decoder_codec_module_register(mpegaudio_decoder* decoder,
                                                   const mpegaudio_codec_module* module) {
    return accept(decoder, module);
}
MPEGAUDIO_EXPORT int memory_input_module_register(mpegaudio_input_module* module) {
    return register_input(module);
}
MPEGAUDIO_EXPORT int decoder_input_module_register(mpegaudio_decoder* decoder,
                                                   const mpegaudio_input_module* module) {
    return accept(decoder, module);
}
MPEGAUDIO_EXPORT int audio_output_module_register(void*) { return MPEGAUDIO_ERROR_NOT_SUPPORTED; }
MPEGAUDIO_EXPORT int decoder_input_new(mpegaudio_decoder* decoder, const char* name, int) {
    return new_input(decoder, name);
}
MPEGAUDIO_EXPORT int decoder_input_open(mpegaudio_decoder* decoder) {
    return reset(decoder, Reset::open);
}
MPEGAUDIO_EXPORT int decoder_input_close(mpegaudio_decoder* decoder) {
    return reset(decoder, Reset::close);
}
MPEGAUDIO_EXPORT int decoder_input_delete(mpegaudio_decoder* decoder) {
    return reset(decoder, Reset::remove);
}
MPEGAUDIO_EXPORT int memory_input_feed(void* handle, const unsigned char* bytes, int count) {
    return feed(handle, bytes, count);
}

// The next frame: bytes before a frame header are passed over (as after a restart at an
// arbitrary byte), a frame the library refuses is dropped, one not yet fed whole waits.
MPEGAUDIO_EXPORT int decoder_decode(mpegaudio_decoder* decoder, void*) {
    if (!decoder) return MPEGAUDIO_ERROR_INVALID_PARAMETERS;
    auto* d = static_cast<Ac3Decoder*>(of(decoder));
    std::lock_guard guard(d->lock);
    d->out.samples = 0;
    if (!d->in.open) return MPEGAUDIO_NEED_INPUT;
    if (d->held) {
        d->held = false;
        d->out.samples = uint32_t(FRAME_SAMPLES);
        return MPEGAUDIO_SUCCESS;
    }
    for (;;) {
        if (d->pending.size() < size_t{SYNC_INFO_BYTES}) return MPEGAUDIO_NEED_INPUT;
        int flags = 0, rate = 0, bit_rate = 0;
        const int length = a52_syncinfo(d->pending.data(), &flags, &rate, &bit_rate);
        if (length <= 0 || size_t(length) > MAX_FRAME_BYTES) {
            take(d, 1);
            continue;
        }
        if (d->pending.size() < size_t(length)) return MPEGAUDIO_NEED_INPUT;
        std::copy_n(d->pending.begin(), length, d->frame);
        take(d, size_t(length));
        if (!decode_frame(d)) continue;
        const bool changed = d->out.sample_rate != 0 && d->out.sample_rate != uint32_t(rate);
        d->out.channels = 2;
        d->out.sample_rate = uint32_t(rate);
        // A new rate is reported before its first block, which the next call gives.
        d->held = changed;
        if (changed) return MPEGAUDIO_CALL_AGAIN;
        d->out.samples = uint32_t(FRAME_SAMPLES);
        return MPEGAUDIO_SUCCESS;
    }
}

}  // extern "C"
