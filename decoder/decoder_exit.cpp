#include "decoder/decoder_exit.h"

#include <cstdio>
#include <cstdlib>

#include "decoder/decoder.h"
#include "decoder/decoder_state.h"
#include "decoder/display_order.h"

namespace corvimo {

namespace {
DecoderExitHandler exit_handler = nullptr;

// Set while decode_frame_or_exit_code runs on this thread.
thread_local bool exits_end_the_call = false;

struct DecoderExit {
    int code;
};

// A VOL header that ended in an exit may have left a picture size its stores were never
// allocated for: the layer keeps the size of the stores, as after every whole VOL header.
void keep_layer_size_with_stores() {
    DecoderState& s = decoder_state;
    s.video_object_layer_width = s.store_width;
    s.video_object_layer_height = s.store_height;
}
}  // namespace

DecoderExitHandler set_decoder_exit_handler(DecoderExitHandler handler) {
    DecoderExitHandler previous = exit_handler;
    exit_handler = handler;
    return previous;
}

// The process may have other threads running (a player's reader, playback and audio threads):
// it ends at once, with what was printed flushed, and runs no static destructors under them.
void decoder_exit(int code) {
    if (exits_end_the_call) throw DecoderExit{code};
    if (exit_handler) exit_handler(code);
    std::fflush(nullptr);
    std::_Exit(code);
}

std::string decoder_exit_feature(int code) {
    switch (code) {
    case EXIT_NO_VOL_START_CODE: return "a video object header without a video object layer header";
    case EXIT_DATA_PARTITIONED: return "reversible VLC (data partitioning with reversible_vlc 1)";
    case EXIT_SCALABILITY: return "scalability";
    case EXIT_SHAPE: return "a video object of arbitrary shape (not rectangular)";
    case EXIT_USER_DATA_AFTER_VOL: return "user data right after the video object layer header";
    case EXIT_COMPLEXITY_ESTIMATION: return "complexity estimation";
    case EXIT_INTERLACED: return "interlaced video with data partitioning";
    case EXIT_FRAME_STORE: return "a picture too large for the memory at hand";
    default: return "an unknown stream feature";
    }
}

namespace {
// Runs decode with a decoder exit ending only this call: 0, or the exit code.
template <typename Decode>
int exit_code_of(Decode decode) {
    const bool outer = exits_end_the_call;
    exits_end_the_call = true;
    int code = 0;
    try {
        decode();
    } catch (const DecoderExit& exit) {
        code = exit.code;
        keep_layer_size_with_stores();
    }
    exits_end_the_call = outer;
    return code;
}
}  // namespace

int decode_frame_or_exit_code(const uint8_t* bitstream, int32_t length, uint16_t* output,
                              int render, int line_skip) {
    return exit_code_of([&] { decode_frame(bitstream, length, output, render, line_skip); });
}

int decode_frame_vops_or_exit_code(const uint8_t* bitstream, int32_t length, bool skip_b) {
    const int32_t before = pictures_waiting();
    const int code = exit_code_of([&] { decode_frame_vops(bitstream, length, skip_b); });
    // A frame that ended this way still takes its turn: the last picture is shown again.
    if (code != 0 && pictures_waiting() == before) show_placeholder(false);
    return code;
}

int configure_decoder(const std::vector<uint8_t>& configuration) {
    if (configuration.empty()) return 0;
    const int code = exit_code_of(
        [&] { decode_frame_vops(configuration.data(), int32_t(configuration.size())); });
    // Headers without a VOP end as a placeholder frame: its picture is not one of the film's. What
    // the headers say of the layer (whether it holds B-VOPs) stays.
    restart_display_order();
    return code;
}

int init_decoder_or_exit_code(const DecoderParams& params) {
    DecoderParams p = params;
    return exit_code_of([&] { decoder_call(nullptr, OP_INIT, &p); });
}

}  // namespace corvimo
