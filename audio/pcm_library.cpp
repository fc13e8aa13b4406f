// PCM sound needs no decoding: a module of the thirteen entry points inside the player, whose
// decoder hands the bytes fed back as blocks of whole sample frames, in the format the film's
// audio stream declares.
#include "audio/audio_library.h"
#include "audio/byte_decoder.h"

namespace corvimo {

namespace {

using namespace byte_decoder;

// Sample frames handed out per block, as many as an MPEG audio frame gives, so that the clock
// moves as often as with MPEG sound.
constexpr size_t BLOCK_SAMPLES = 1152;
constexpr size_t BLOCK_BYTES = BLOCK_SAMPLES * 2 * 2;

struct PcmFormat {
    uint32_t channels = 0, bytes_per_sample = 0, sample_rate = 0;
};
// The format of the next decoder made; set for each film before its audio thread starts.
PcmFormat next_format;
std::mutex format_lock;

struct PcmDecoder : ByteDecoder {
    std::vector<unsigned char> block = std::vector<unsigned char>(BLOCK_BYTES);
};

int new_decoder(mpegaudio_decoder** decoder) {
    if (!decoder) return MPEGAUDIO_ERROR_INVALID_PARAMETERS;
    auto* d = new (std::nothrow) PcmDecoder;
    if (d) {
        std::lock_guard guard(format_lock);
        d->out = {d->block.data(), 0, next_format.bytes_per_sample, next_format.channels,
                  next_format.sample_rate};
    }
    return make(d, decoder);
}

// The next block: the whole sample frames fed, at most BLOCK_SAMPLES; a partial frame waits for
// the rest of its bytes.
int decode(mpegaudio_decoder* decoder, void*) {
    if (!decoder) return MPEGAUDIO_ERROR_INVALID_PARAMETERS;
    auto* d = static_cast<PcmDecoder*>(of(decoder));
    std::lock_guard guard(d->lock);
    d->out.samples = 0;
    const size_t frame = size_t{d->out.channels} * d->out.bytes_per_sample;
    if (frame == 0) return MPEGAUDIO_ERROR_BAD_STREAM;
    const size_t bytes = std::min(d->pending.size(), BLOCK_SAMPLES * frame) / frame * frame;
    if (!d->in.open || bytes == 0) return MPEGAUDIO_NEED_INPUT;
    std::copy_n(d->pending.begin(), bytes, d->block.begin());
    take(d, bytes);
    d->out.samples = uint32_t(bytes / frame);
    return MPEGAUDIO_SUCCESS;
}

}  // namespace

const AudioLibrary& pcm_library(uint32_t channels, uint32_t bits, uint32_t sample_rate) {
    static const AudioLibrary library{
        [](mpegaudio_codec_module* m) { return register_codec(m, "pcm"); },
        feed,
        register_input,
        [](void*) { return int(MPEGAUDIO_ERROR_NOT_SUPPORTED); },
        [](mpegaudio_decoder* d, const char* name, int) { return new_input(d, name); },
        [](mpegaudio_decoder* d) { return reset(d, Reset::open); },
        [](mpegaudio_decoder* d) { return reset(d, Reset::close); },
        [](mpegaudio_decoder* d) { return reset(d, Reset::remove); },
        new_decoder,
        destroy,
        [](mpegaudio_decoder* d, const mpegaudio_input_module* m) { return accept(d, m); },
        [](mpegaudio_decoder* d, const mpegaudio_codec_module* m) { return accept(d, m); },
        decode,
        true};
    std::lock_guard guard(format_lock);
    next_format = {channels, (bits + 7) / 8, sample_rate};
    return library;
}

}  // namespace corvimo
