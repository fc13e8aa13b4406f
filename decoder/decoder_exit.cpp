#include "decoder/decoder_exit.h"

#include <cstdio>
#include <cstdlib>

namespace corvimo {

namespace {
DecoderExitHandler exit_handler = nullptr;
}

DecoderExitHandler set_decoder_exit_handler(DecoderExitHandler handler) {
    DecoderExitHandler previous = exit_handler;
    exit_handler = handler;
    return previous;
}

// The process may have other threads running (a player's reader, playback and audio threads):
// it ends at once, with what was printed flushed, and runs no static destructors under them.
void decoder_exit(int code) {
    if (exit_handler) exit_handler(code);
    std::fflush(nullptr);
    std::_Exit(code);
}

} // namespace corvimo
