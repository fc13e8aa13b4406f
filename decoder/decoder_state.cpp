#include "decoder/decoder_state.h"

namespace corvimo {

DecoderState decoder_state;
PredictionStore prediction_store;

}  // namespace corvimo
