// Fuzz body for the video decoder: OP_INIT at a size from the input, then its frames through
// decode_frame, with the decoder's exit replaced by a return to the harness.
#include <sanitizer/asan_interface.h>

#include <memory>
#include <vector>

#include "decoder/decoder.h"
#include "decoder/decoder_exit.h"
#include "decoder/packet_threads.h"
#include "fuzz/harnesses.h"

namespace corvimo::fuzz {

namespace {

struct DecoderExited {
    int code;
};

[[noreturn]] void throw_exit(int code) { throw DecoderExited{code}; }

int read_le16(const uint8_t* p) { return p[0] | p[1] << 8; }

// The most pixels a destination holds: a doubled picture at the limit, with the longest line skip.
constexpr size_t LARGEST_DESTINATION =
    size_t(2 * FUZZ_PICTURE_LIMIT) * size_t(2 * FUZZ_PICTURE_LIMIT + FUZZ_PICTURE_LIMIT + 7);

// The destination the converter of mode fills for a width x height picture: lines of
// (picture width or height, by layout) x factor + line_skip pixels, exactly as many as written.
// It is the front of one buffer kept from input to input (a fresh one of this size would cost
// every input its page faults); the rest of the buffer is poisoned, so that a write past the
// destination is reported as on a buffer of its own size.
uint16_t* destination_for(int mode, int width, int height, int line_skip) {
    static const std::unique_ptr<uint16_t[]> buffer(new uint16_t[LARGEST_DESTINATION]);
    const bool turned = output_rotated(mode);
    const int factor = output_doubled(mode) ? 2 : 1;
    const int along = turned ? height : width;
    const int across = turned ? width : height;
    const size_t pixels = size_t(factor * across) * size_t(factor * along + line_skip);
    ASAN_UNPOISON_MEMORY_REGION(buffer.get(), pixels * sizeof(uint16_t));
    ASAN_POISON_MEMORY_REGION(buffer.get() + pixels,
                              (LARGEST_DESTINATION - pixels) * sizeof(uint16_t));
    return buffer.get();
}

}  // namespace

void run_decoder(const uint8_t* data, size_t size) {
    if (size < DECODER_INPUT_HEADER) return;
    static const int modes[4] = {OUTPUT_RGB565, OUTPUT_RGB565_ROTATED, OUTPUT_RGB565_DOUBLE,
                                 OUTPUT_RGB565_ROTATED_DOUBLE};
    const int width = 16 + read_le16(data) % (FUZZ_PICTURE_LIMIT - 16 + 1);
    const int height = 16 + read_le16(data + 2) % (FUZZ_PICTURE_LIMIT - 16 + 1);
    const int mode = modes[data[4] % 4];
    // Bit 2 of the mode byte: the video packets of a VOP on three threads instead of one.
    const int threads = data[4] & 4 ? 3 : 1;
    const int factor = output_doubled(mode) ? 2 : 1;
    const int along = output_rotated(mode) ? height : width;
    const int line_skip = (factor - 1) * along + data[5] % 8;
    int32_t postproc_level = (data[5] >> 3) * 100 / 31;
    const uint8_t render_pattern = data[6];
    data += DECODER_INPUT_HEADER;
    size -= DECODER_INPUT_HEADER;

    uint16_t* const output = destination_for(mode, width, height, line_skip);
    DecoderExitHandler previous = set_decoder_exit_handler(throw_exit);
    DecoderParams params{width, height, 0, mode};
    set_packet_threads(threads);
    try {
        decoder_call(nullptr, OP_INIT, &params);
        check(decoder_call(nullptr, OP_SET_POSTPROC, &postproc_level) == 0);
        const uint8_t* end = data + size;
        for (int frame = 0; data < end && frame < FUZZ_FRAMES; ++frame) {
            const uint8_t* next = find_separator(data, end);
            // Each frame in a buffer of its own size, so that a read past it is seen; an empty
            // frame is a valid pointer with length 0, as an empty chunk of a film gives.
            std::vector<uint8_t> bitstream(data, next);
            static const uint8_t no_bytes[1] = {0};
            const int render = (render_pattern >> (frame % 8)) & 1;
            decode_frame(bitstream.empty() ? no_bytes : bitstream.data(), int32_t(bitstream.size()),
                         render ? output : nullptr, render, line_skip);
            data = next == end ? end : next + 4;
        }
    } catch (const DecoderExited&) {
        // A stream outside the subset: the player would have ended here with this code.
    }
    decoder_call(nullptr, OP_RELEASE, nullptr);
    set_decoder_exit_handler(previous);
}

}  // namespace corvimo::fuzz
