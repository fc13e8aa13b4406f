#pragma once
// Every way the decoder ends the process goes through decoder_exit, so that a harness can
// replace what happens (by default the process ends with the code, at once), and so that a
// player can turn an exit into a refused film or a damaged frame instead.
#include <cstdint>
#include <string>
#include <vector>

#include "decoder/decoder.h"

namespace corvimo {

// The process exit codes of the decoder.
constexpr int EXIT_NO_VOL_START_CODE = 101;  // video object start code without a VOL
constexpr int EXIT_DATA_PARTITIONED = 102;   // data partitioning with reversible VLC
constexpr int EXIT_SCALABILITY = 103;
constexpr int EXIT_USER_DATA_AFTER_VOL = 104;
constexpr int EXIT_SHAPE = 105;  // a layer that is not rectangular
constexpr int EXIT_COMPLEXITY_ESTIMATION = 108;
constexpr int EXIT_INTERLACED = 109;   // interlaced video with data partitioning
constexpr int EXIT_FRAME_STORE = 111;  // the frame store cannot be allocated

using DecoderExitHandler = void (*)(int code);

// Installs the handler; nullptr restores the default. Returns the previous handler.
DecoderExitHandler set_decoder_exit_handler(DecoderExitHandler handler);

// Inside decode_frame_or_exit_code on this thread, ends that call with code; elsewhere calls the
// handler with code and, should the handler return, exits the process with code.
[[noreturn]] void decoder_exit(int code);

// What the stream asks for that the decoder refuses, for a code of decoder_exit ("interlaced
// video", ...); "an unknown stream feature" for any other code.
std::string decoder_exit_feature(int code);

// decode_frame, with a decoder exit ending only this call: 0 when the frame was decoded,
// otherwise the exit code. What the frame had decoded by then stays in the store; the picture
// of a frame that ended this way is not converted, and the reference picture stays.
int decode_frame_or_exit_code(const uint8_t* bitstream, int32_t length, uint16_t* output,
                              int render, int line_skip);

// decode_frame_vops, with a decoder exit ending only this call: 0, or the exit code. A frame that
// ended this way and handed no picture out shows the last picture again in its turn.
int decode_frame_vops_or_exit_code(const uint8_t* bitstream, int32_t length, bool skip_b);

// Hands the decoder the stream's configuration (the headers a film carries in its video stream
// format, VOS, VO and VOL as in a frame) after OP_INIT, before the first frame; nothing of it is
// shown. Nothing happens for an empty one. Returns 0, or the code of the decoder exit it ends in.
int configure_decoder(const std::vector<uint8_t>& configuration);

// OP_INIT with params, with a decoder exit ending only this call: 0, or EXIT_FRAME_STORE when the
// stores cannot be allocated (the decoder then holds none, and decodes nothing until the next
// OP_INIT).
int init_decoder_or_exit_code(const DecoderParams& params);

}  // namespace corvimo
