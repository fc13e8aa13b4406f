#include "decoder/vol_fields.h"

#include "decoder/decoder_state.h"
#include "decoder/vlc_tables.h"

namespace corvimo {

namespace {

constexpr int SPRITE_STATIC = 1;
constexpr int SPRITE_GMC = 2;

BitReader& bits() { return decoder_state.reader; }

} // namespace

void read_vol_control_parameters() {
    BitReader& r = bits();
    DecoderState& s = decoder_state;
    s.chroma_format = int32_t(r.read(2));
    s.low_delay = int32_t(r.read(1));
    s.vbv_parameters = int32_t(r.read(1));
    if (s.vbv_parameters) {
        // first_half_bit_rate, marker, latter_half_bit_rate, marker, first_half_vbv_buffer_size,
        // marker, latter_half_vbv_buffer_size, first_half_vbv_occupancy, marker,
        // latter_half_vbv_occupancy, marker
        r.skip(15 + 1 + 15 + 1 + 15 + 1 + 3 + 11 + 1 + 15 + 1);
    }
}

void read_sprite_fields() {
    BitReader& r = bits();
    DecoderState& s = decoder_state;
    if (s.sprite_enable != SPRITE_STATIC && s.sprite_enable != SPRITE_GMC) return;
    if (s.sprite_enable == SPRITE_STATIC) {
        // sprite_width, sprite_height, sprite_left_coordinate, sprite_top_coordinate, each
        // followed by a marker
        r.skip(4 * (13 + 1));
    }
    s.no_of_sprite_warping_points = int32_t(r.read(6));
    s.sprite_warping_accuracy = int32_t(r.read(2));
    s.sprite_brightness_change = int32_t(r.read(1));
    s.low_latency_sprite_enable = s.sprite_enable == SPRITE_STATIC ? int32_t(r.read(1)) : 0;
}

void read_quant_matrix(uint8_t* matrix) {
    BitReader& r = bits();
    uint8_t last = 0;
    int i = 0;
    for (; i < 64; ++i) {
        uint8_t v = uint8_t(r.read(8));
        if (v == 0) break;
        matrix[ZIGZAG_SCAN[i]] = last = v;
    }
    for (; i < 64; ++i) matrix[ZIGZAG_SCAN[i]] = last;
}

void read_complexity_estimation_header() {
    BitReader& r = bits();
    DecoderState& s = decoder_state;
    s.estimation_method = int32_t(r.read(2));
    if (s.estimation_method != 0 && s.estimation_method != 1) return;
    if (!r.read(1)) r.skip(6);   // shape: opaque, transparent, intra_cae, inter_cae, no_update, upsampling
    if (!r.read(1)) r.skip(4);   // texture set 1: intra, inter, inter4v and not coded blocks
    r.skip(1);                   // marker
    if (!r.read(1)) r.skip(4);   // texture set 2: dct_coefs, dct_lines, vlc_symbols, vlc_bits
    if (!r.read(1)) r.skip(6);   // motion: apm, npm, interpolate_mc_q, forw_back_mc_q, halfpel2, halfpel4
    r.skip(1);                   // marker
    if (s.estimation_method == 1 && !r.read(1)) r.skip(2);   // version 2: sadct, quarterpel
}

} // namespace corvimo
