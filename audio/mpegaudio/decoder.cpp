// The decoder record and decoding: libmpg123's feed interface behind the module's entry points.
#include "audio/mpegaudio/stream_decoder.h"

#include <algorithm>
#include <mutex>
#include <new>

using corvimo::mpegaudio::describe_module;
using corvimo::mpegaudio::input_of;
using corvimo::mpegaudio::InputState;
using corvimo::mpegaudio::register_module;
using corvimo::mpegaudio::state_of;
using corvimo::mpegaudio::StreamDecoder;

namespace {

constexpr size_t MAX_FRAME_SAMPLES = 1152;  // per channel, Layers II and III
constexpr size_t MAX_FRAME_BYTES = MAX_FRAME_SAMPLES * 2 * 2;

bool set_up_engine(mpg123_handle* engine) {
    // No trimming of encoder delay or padding: every frame gives all its samples, so the PCM
    // follows the input bytes. Junk and partial frames are skipped however long they run, as
    // after a restart at an arbitrary byte.
    if (mpg123_param(engine, MPG123_ADD_FLAGS, MPG123_QUIET, 0) != MPG123_OK ||
        mpg123_param(engine, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0) != MPG123_OK ||
        mpg123_param(engine, MPG123_RESYNC_LIMIT, -1, 0) != MPG123_OK ||
        mpg123_format_none(engine) != MPG123_OK) {
        return false;
    }
    const long* rates = nullptr;
    size_t count = 0;
    mpg123_rates(&rates, &count);
    for (size_t i = 0; i < count; ++i) {
        if (mpg123_format(engine, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16) !=
            MPG123_OK) {
            return false;
        }
    }
    return true;
}

// Takes the stream's format into the output record; true when it differs from the format
// blocks were decoded in before.
bool take_format(StreamDecoder* d) {
    long rate = 0;
    int channels = 0;
    int encoding = 0;
    mpg123_getformat(d->engine, &rate, &channels, &encoding);
    const auto new_rate = static_cast<uint32_t>(rate);
    const auto new_channels = static_cast<uint32_t>(channels);
    const bool changed =
        d->format_known && (new_rate != d->out.sample_rate || new_channels != d->out.channels);
    d->out.sample_rate = new_rate;
    d->out.channels = new_channels;
    d->out.bytes_per_sample = static_cast<uint32_t>(mpg123_encsize(encoding));
    d->format_known = true;
    return changed;
}

int take_block(StreamDecoder* d, const unsigned char* audio, size_t bytes) {
    const size_t frame_bytes = size_t{d->out.channels} * d->out.bytes_per_sample;
    if (frame_bytes == 0 || bytes > d->pcm.size()) {
        return MPEGAUDIO_ERROR_FAILURE;
    }
    std::copy_n(audio, bytes, d->pcm.data());
    d->out.samples = static_cast<uint32_t>(bytes / frame_bytes);
    return MPEGAUDIO_SUCCESS;
}

void update_position(StreamDecoder* d, InputState* in) {
    long fill = 0;
    double fill_double = 0;
    mpg123_getstate(d->engine, MPG123_BUFFERFILL, &fill, &fill_double);
    const uint64_t pending = fill > 0 ? static_cast<uint64_t>(fill) : 0;
    corvimo::mpegaudio::set_position(in,
                                     static_cast<uint32_t>(in->fed - std::min(pending, in->fed)));
}

}  // namespace

extern "C" {

int decoder_new(mpegaudio_decoder** decoder) {
    if (decoder == nullptr) {
        return MPEGAUDIO_ERROR_INVALID_PARAMETERS;
    }
    *decoder = nullptr;
    auto* d = new (std::nothrow) StreamDecoder;
    if (d == nullptr) {
        return MPEGAUDIO_ERROR_OUT_OF_MEMORY;
    }
    static std::once_flag library_ready;
    std::call_once(library_ready, [] { mpg123_init(); });
    d->engine = mpg123_new(nullptr, nullptr);
    if (d->engine == nullptr || !set_up_engine(d->engine)) {
        decoder_delete(d);
        return MPEGAUDIO_ERROR_FAILURE;
    }
    try {
        d->pcm.assign(std::max(MAX_FRAME_BYTES, mpg123_outblock(d->engine)), 0);
    } catch (const std::bad_alloc&) {
        decoder_delete(d);
        return MPEGAUDIO_ERROR_OUT_OF_MEMORY;
    }
    d->out.pcm = d->pcm.data();
    d->out.bytes_per_sample = 2;
    d->output = &d->out;
    *decoder = d;
    return MPEGAUDIO_SUCCESS;
}

int decoder_delete(mpegaudio_decoder* decoder) {
    if (decoder == nullptr) {
        return MPEGAUDIO_ERROR_INVALID_PARAMETERS;
    }
    if (decoder->input != nullptr) {
        decoder_input_delete(decoder);
    }
    StreamDecoder* d = state_of(decoder);
    mpg123_delete(d->engine);
    delete d;
    return MPEGAUDIO_SUCCESS;
}

int mpeg_codec_module_register(mpegaudio_codec_module* module) {
    return describe_module(module, MPEGAUDIO_CODEC_MPEG, "mpeg");
}

int decoder_codec_module_register(mpegaudio_decoder* decoder,
                                  const mpegaudio_codec_module* module) {
    return register_module(decoder, module, MPEGAUDIO_CODEC_MPEG, &StreamDecoder::codec_registered);
}

int audio_output_module_register(void*) { return MPEGAUDIO_ERROR_NOT_SUPPORTED; }

int decoder_decode(mpegaudio_decoder* decoder, void*) {
    if (decoder == nullptr) {
        return MPEGAUDIO_ERROR_INVALID_PARAMETERS;
    }
    StreamDecoder* d = state_of(decoder);
    std::lock_guard guard(d->lock);
    d->out.samples = 0;
    if (!d->codec_registered) {
        return MPEGAUDIO_ERROR_NO_MODULE;
    }
    InputState* in = input_of(d);
    if (in == nullptr) {
        return MPEGAUDIO_ERROR_NO_INPUT;
    }
    if (!in->open) {
        return MPEGAUDIO_NEED_INPUT;
    }
    for (;;) {
        off_t frame = 0;
        unsigned char* audio = nullptr;
        size_t bytes = 0;
        const int r = mpg123_decode_frame(d->engine, &frame, &audio, &bytes);
        update_position(d, in);
        switch (r) {
        case MPG123_OK:
            if (bytes > 0) {
                return take_block(d, audio, bytes);
            }
            break;  // a frame without output: go on to the next
        case MPG123_NEW_FORMAT:
            // The stream's first format is taken silently, as is the same format again
            // after a reopen; a real change is reported before its first block.
            if (take_format(d)) {
                return MPEGAUDIO_CALL_AGAIN;
            }
            break;
        case MPG123_NEED_MORE:
        case MPG123_DONE: return MPEGAUDIO_NEED_INPUT;
        case MPG123_OUT_OF_MEM: return MPEGAUDIO_ERROR_OUT_OF_MEMORY;
        default: return MPEGAUDIO_ERROR_BAD_STREAM;
        }
    }
}

}  // extern "C"
