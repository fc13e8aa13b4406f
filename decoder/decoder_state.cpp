/*
 * Defines the decoder's global records; every thread's macroblock_state starts out pointing at
 * decoder_state.
 */
#include "decoder/decoder_state.h"

namespace corvimo {

DecoderState decoder_state;
PredictionStore prediction_store;
constinit thread_local DecoderState* macroblock_state [[gnu::tls_model("local-exec")]] =
    &decoder_state;

}  // namespace corvimo
