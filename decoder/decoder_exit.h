#pragma once
// Every way the decoder ends the process goes through decoder_exit, so that a harness can
// replace what happens (by default the process ends with the code, at once).

namespace corvimo {

// The process exit codes of the decoder.
constexpr int EXIT_FRAME_STORE = 0;            // the frame store cannot be allocated
constexpr int EXIT_NO_VOL_START_CODE = 101;    // video object start code without a VOL
constexpr int EXIT_DATA_PARTITIONED = 102;        // data partitioning with reversible VLC
constexpr int EXIT_SCALABILITY = 103;
constexpr int EXIT_USER_DATA_AFTER_VOL = 104;
constexpr int EXIT_COMPLEXITY_ESTIMATION = 108;
constexpr int EXIT_INTERLACED = 109;
constexpr int EXIT_QUANT_TYPE = 110;

using DecoderExitHandler = void (*)(int code);

// Installs the handler; nullptr restores the default. Returns the previous handler.
DecoderExitHandler set_decoder_exit_handler(DecoderExitHandler handler);

// Calls the handler with code; should the handler return, the process exits with code.
[[noreturn]] void decoder_exit(int code);

} // namespace corvimo
