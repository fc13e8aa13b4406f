#include "decoder/interlaced.h"

#include "decoder/decoder_state.h"
#include "decoder/macroblock.h"

namespace corvimo {

namespace {

bool is_intra(int mb_type) { return mb_type == MB_TYPE_INTRA || mb_type == MB_TYPE_INTRA_Q; }

// The reference field of the top and of the bottom field.
void read_field_selects(int32_t select[2]) {
    BitReader& r = decoder_state.reader;
    select[0] = int32_t(r.read(1));
    select[1] = int32_t(r.read(1));
}

} // namespace

void read_interlaced_information() {
    DecoderState& s = decoder_state;
    BitReader& r = s.reader;
    s.dct_type = is_intra(s.mb_type) || s.cbp != 0 ? int32_t(r.read(1)) : 0;
    s.field_prediction = 0;
    if (s.vop_coding_type == 1 && (s.mb_type == MB_TYPE_INTER || s.mb_type == MB_TYPE_INTER_Q)) {
        s.field_prediction = int32_t(r.read(1));
        if (s.field_prediction) read_field_selects(s.field_select[0]);
    }
}

} // namespace corvimo
