#include "decoder/decoder_exit.h"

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

void decoder_exit(int code) {
    if (exit_handler) exit_handler(code);
    std::exit(code);
}

} // namespace corvimo
