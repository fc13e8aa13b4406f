/*
 * Reads the optional stretches of a VOL header, called by parse_vol_fields as it reaches each one.
 * Every function advances the shared BitReader by exactly the bits its branch takes, because the
 * caller reads the next field from wherever it stops. Values that are not kept are therefore still
 * skipped at full width. The quantisation matrices are stored in raster order, though the stream
 * sends them in zigzag order.
 */
#include "decoder/vol_fields.h"

#include <cstring>

#include "decoder/vlc_tables.h"

namespace corvimo {

namespace {

constexpr int SPRITE_STATIC = 1;
constexpr int SPRITE_GMC = 2;

}  // namespace

void read_vol_control_parameters(BitReader& r, VolHeader& s) {
    s.chroma_format = int32_t(r.read(2));
    s.low_delay = int32_t(r.read(1));
    s.vbv_parameters = int32_t(r.read(1));
    // The skip comes to 79 bits, markers included.
    if (s.vbv_parameters) {
        // first_half_bit_rate, marker, latter_half_bit_rate, marker, first_half_vbv_buffer_size,
        // marker, latter_half_vbv_buffer_size, first_half_vbv_occupancy, marker,
        // latter_half_vbv_occupancy, marker
        r.skip(15 + 1 + 15 + 1 + 15 + 1 + 3 + 11 + 1 + 15 + 1);
    }
}

void read_sprite_fields(BitReader& r, VolHeader& s) {
    // Other values of sprite_enable consume no bits and leave the sprite fields as they were.
    if (s.sprite_enable != SPRITE_STATIC && s.sprite_enable != SPRITE_GMC) return;
    if (s.sprite_enable == SPRITE_STATIC) {
        // sprite_width, sprite_height, sprite_left_coordinate, sprite_top_coordinate, each
        // followed by a marker
        r.skip(4 * (13 + 1));
    }
    s.no_of_sprite_warping_points = int32_t(r.read(6));
    s.sprite_warping_accuracy = int32_t(r.read(2));
    s.sprite_brightness_change = int32_t(r.read(1));
    // Only a static sprite has this bit in the stream; reading it for GMC would shift every later
    // field by one.
    s.low_latency_sprite_enable = s.sprite_enable == SPRITE_STATIC ? int32_t(r.read(1)) : 0;
}

const uint8_t DEFAULT_INTRA_QUANT_MAT[64] = {
    8,  17, 18, 19, 21, 23, 25, 27,  //
    17, 18, 19, 21, 23, 25, 27, 28,  //
    20, 21, 22, 23, 24, 26, 28, 30,  //
    21, 22, 23, 24, 26, 28, 30, 32,  //
    22, 23, 24, 26, 28, 30, 32, 35,  //
    23, 24, 26, 28, 30, 32, 35, 38,  //
    25, 26, 28, 30, 32, 35, 38, 41,  //
    27, 28, 30, 32, 35, 38, 41, 45,
};

const uint8_t DEFAULT_NONINTRA_QUANT_MAT[64] = {
    16, 17, 18, 19, 20, 21, 22, 23,  //
    17, 18, 19, 20, 21, 22, 23, 24,  //
    18, 19, 20, 21, 22, 23, 24, 25,  //
    19, 20, 21, 22, 23, 24, 26, 27,  //
    20, 21, 22, 23, 25, 26, 27, 28,  //
    21, 22, 23, 24, 26, 27, 28, 30,  //
    22, 23, 24, 26, 27, 28, 30, 31,  //
    23, 24, 25, 27, 28, 30, 31, 33,
};

// The bytes 8, 16, 0 put 8 at scan position 0 and 16 at positions 1 to 63, taking 24 bits. The
// ending 0 is consumed, but after a full 64 values no terminator is read.
void read_quant_matrix(BitReader& r, uint8_t* matrix, const uint8_t* fallback) {
    uint8_t last = 0;
    int i = 0;
    for (; i < 64; ++i) {
        uint8_t v = uint8_t(r.read(8));
        if (v == 0) break;
        matrix[ZIGZAG_SCAN[i]] = last = v;
    }
    if (i == 0) {
        std::memcpy(matrix, fallback, 64);
        return;
    }
    for (; i < 64; ++i) matrix[ZIGZAG_SCAN[i]] = last;
}

// Both matrices are written whichever way the flags go, so none from an earlier header stays in
// use.
void read_quant_matrices(BitReader& r, VolHeader& s) {
    s.load_intra_quant_mat = int32_t(r.read(1));
    if (s.load_intra_quant_mat)
        read_quant_matrix(r, s.intra_quant_mat, DEFAULT_INTRA_QUANT_MAT);
    else
        std::memcpy(s.intra_quant_mat, DEFAULT_INTRA_QUANT_MAT, 64);
    s.load_nonintra_quant_mat = int32_t(r.read(1));
    if (s.load_nonintra_quant_mat)
        read_quant_matrix(r, s.nonintra_quant_mat, DEFAULT_NONINTRA_QUANT_MAT);
    else
        std::memcpy(s.nonintra_quant_mat, DEFAULT_NONINTRA_QUANT_MAT, 64);
}

void read_complexity_estimation_header(BitReader& r, VolHeader& s) {
    s.estimation_method = int32_t(r.read(2));
    if (s.estimation_method != 0 && s.estimation_method != 1) return;
    // The flags here are disable flags: a 0 means the group's bits follow.
    if (!r.read(1))
        r.skip(6);  // shape: opaque, transparent, intra_cae, inter_cae, no_update, upsampling
    if (!r.read(1)) r.skip(4);  // texture set 1: intra, inter, inter4v and not coded blocks
    r.skip(1);                  // marker
    if (!r.read(1)) r.skip(4);  // texture set 2: dct_coefs, dct_lines, vlc_symbols, vlc_bits
    if (!r.read(1))
        r.skip(6);  // motion: apm, npm, interpolate_mc_q, forw_back_mc_q, halfpel2, halfpel4
    r.skip(1);      // marker
    // The method is tested first so that method 0 does not consume a flag bit it lacks.
    if (s.estimation_method == 1 && !r.read(1)) r.skip(2);  // version 2: sadct, quarterpel
}

}  // namespace corvimo
