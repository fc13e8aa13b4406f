#include "decoder/interlaced.h"

#include <algorithm>

#include "decoder/decoder_state.h"
#include "decoder/macroblock.h"

namespace corvimo {

namespace {


// The reference field of the top and of the bottom field.
void read_field_selects(int32_t select[2]) {
    BitReader& r = macroblock_state->reader;
    select[0] = int32_t(r.read(1));
    select[1] = int32_t(r.read(1));
}

// Predicts a block of w x h samples of one field of a plane (pitch bytes a row, width x rows
// samples decoded) into dst, whose rows lie 2 * pitch apart. (x, y) is the block's place in
// field samples, (mv_x, mv_y) its vector in half samples of the field. A read outside the
// picture takes the nearest sample of the picture as a frame (the padded reference), which
// above and below the picture may lie in the other field.
void predict_field_block(const uint8_t* plane, int pitch, int width, int rows, int field,
                         uint8_t* dst, int w, int h, int x, int y, int mv_x, int mv_y) {
    const int sx = x + (mv_x >> 1), sy = y + (mv_y >> 1);
    const int hx = mv_x & 1, hy = mv_y & 1;
    const int rounding = macroblock_state->vop_rounding_type;
    uint8_t near[9][17];
    for (int r = 0; r <= h; ++r) {
        const uint8_t* row = plane + std::clamp(2 * (sy + r) + field, 0, rows - 1) * pitch;
        for (int c = 0; c <= w; ++c) near[r][c] = row[std::clamp(sx + c, 0, width - 1)];
    }
    for (int r = 0; r < h; ++r, dst += 2 * pitch)
        for (int c = 0; c < w; ++c) {
            const int a = near[r][c];
            if (hx && hy)
                dst[c] = uint8_t(
                    (a + near[r][c + 1] + near[r + 1][c] + near[r + 1][c + 1] + 2 - rounding) >> 2);
            else if (hx)
                dst[c] = uint8_t((a + near[r][c + 1] + 1 - rounding) >> 1);
            else if (hy)
                dst[c] = uint8_t((a + near[r + 1][c] + 1 - rounding) >> 1);
            else
                dst[c] = uint8_t(a);
        }
}

}  // namespace

void read_interlaced_information() {
    DecoderState& s = *macroblock_state;
    BitReader& r = s.reader;
    s.dct_type = is_intra(s.mb_type) || s.cbp != 0 ? int32_t(r.read(1)) : 0;
    s.field_prediction = 0;
    if (s.vop_coding_type == 1 && (s.mb_type == MB_TYPE_INTER || s.mb_type == MB_TYPE_INTER_Q)) {
        s.field_prediction = int32_t(r.read(1));
        if (s.field_prediction) read_field_selects(s.field_select[0]);
    }
}

void read_b_interlaced_information(bool predicted, bool forward, bool backward) {
    DecoderState& s = *macroblock_state;
    BitReader& r = s.reader;
    s.dct_type = s.cbp != 0 ? int32_t(r.read(1)) : 0;
    s.field_prediction = predicted ? int32_t(r.read(1)) : 0;
    if (!s.field_prediction) return;
    if (forward) read_field_selects(s.field_select[0]);
    if (backward) read_field_selects(s.field_select[1]);
}

FieldVectors decode_b_field_vectors(int direction) {
    DecoderState& s = *macroblock_state;
    const int fcode = direction == 0 ? s.vop_fcode_forward : s.vop_fcode_backward;
    FieldVectors v;
    for (int f = 0; f < 2; ++f) {
        int32_t* predictor = s.b_predictor[direction][f];
        const int32_t field_predictor[2] = {predictor[0], predictor[1] / 2};
        int32_t m[2];
        decode_vector(fcode, field_predictor, m);
        v.x[f] = predictor[0] = m[0];
        v.y[f] = m[1];
        predictor[1] = 2 * m[1];
        v.select[f] = s.field_select[direction][f];
    }
    return v;
}

bool colocated_field_motion() {
    const DecoderState& s = *macroblock_state;
    const int mode = s.mode(s.mb_y + 1, s.mb_x + 1);
    return s.interlaced && (mode == MB_TYPE_INTER || mode == MB_TYPE_INTER_Q) &&
           s.field_store[s.mb_y * s.mb_width + s.mb_x].field;
}

void field_direct_vectors(const int32_t delta[2], FieldVectors& forward, FieldVectors& backward) {
    const DecoderState& s = *macroblock_state;
    const VopTimes& t = s.times;
    const FieldVectors& colocated = s.field_store[s.mb_y * s.mb_width + s.mb_x].vectors;
    // The references and the B-VOP in frames, rounded, and their distances in fields.
    const int64_t period = t.frame_period > 0 ? t.frame_period : 1;
    auto frames = [period](int64_t time) {
        return time >= 0 ? (time + period / 2) / period : (time - period / 2) / period;
    };
    const int64_t past = t.reference_time - t.trd;
    int64_t trd = 2 * (frames(t.reference_time) - frames(past));
    int64_t trb = 2 * (frames(past + t.trb) - frames(past));
    if (trd <= trb || trb <= 1) trd = 4, trb = 2;  // distances that cannot be: the middle
    for (int f = 0; f < 2; ++f) {
        // A field's place in time is its frame's two fields in display order.
        const int select = colocated.select[f];
        const int64_t shift = s.top_field_first ? f - select : select - f;
        const int64_t pp = trd + shift, pb = trb + shift;
        const int32_t mv[2] = {colocated.x[f], colocated.y[f]};
        int32_t fw[2], bw[2];
        for (int c = 0; c < 2; ++c) {
            fw[c] = int32_t(pb * mv[c] / pp) + delta[c];
            bw[c] = delta[c] == 0 ? int32_t((pb - pp) * mv[c] / pp) : fw[c] - mv[c];
        }
        forward.x[f] = fw[0];
        forward.y[f] = fw[1];
        forward.select[f] = select;
        backward.x[f] = bw[0];
        backward.y[f] = bw[1];
        backward.select[f] = f;
    }
}

void decode_field_vectors() {
    DecoderState& s = *macroblock_state;
    FieldMotion& m = s.field_store[s.mb_y * s.mb_width + s.mb_x];
    // Both fields are predicted from the same vector, its vertical component in field units.
    int32_t predictor[2];
    predict_vector(-1, predictor);
    predictor[1] /= 2;
    for (int f = 0; f < 2; ++f) {
        int32_t v[2];
        decode_vector(s.vop_fcode_forward, predictor, v);
        m.vectors.x[f] = v[0];
        m.vectors.y[f] = v[1];
        m.vectors.select[f] = s.field_select[0][f];
    }
    m.field = 1;
    const int32_t x = m.vectors.x[0] + m.vectors.x[1];
    int32_t* cells = s.mv_cells(s.mb_y + 1, s.mb_x + 1);
    for (int b = 0; b < 4; ++b) {
        cells[b] = (x >> 1) | (x & 1);
        cells[4 + b] = m.vectors.y[0] + m.vectors.y[1];
    }
}

void clear_field_motion() {
    DecoderState& s = *macroblock_state;
    for (int i = 0; i < s.mb_count; ++i) s.field_store[i].field = 0;
}

void predict_field_macroblock(const FramePlanes& reference, const MacroblockTarget& target,
                              int mb_x, int mb_y, const FieldVectors& v) {
    const DecoderState& s = *macroblock_state;
    const int ls = s.luma_stride, cs = s.chroma_stride;
    const int width = 16 * s.mb_width, rows = 16 * s.mb_height;
    const bool quarter = s.quarter_sample != 0;
    for (int f = 0; f < 2; ++f) {
        uint8_t* y = target.y + f * ls;
        if (quarter) {
            for (int half = 0; half < 2; ++half)
                predict_field_block_quarter(reference.y, v.select[f], y + 8 * half,
                                            16 * mb_x + 8 * half, 8 * mb_y, v.x[f], v.y[f]);
        } else {
            predict_field_block(reference.y, ls, width, rows, v.select[f], y, 16, 8, 16 * mb_x,
                                8 * mb_y, v.x[f], v.y[f]);
        }
        // The chrominance vector comes from the half-sample luminance vector: a quarter-sample
        // component is halved first, horizontally truncated toward zero as in frame motion,
        // vertically rounded down.
        const int cx = chroma_vector(quarter ? v.x[f] / 2 : v.x[f]);
        const int cy = chroma_vector(quarter ? v.y[f] >> 1 : v.y[f]);
        predict_field_block(reference.cb, cs, width / 2, rows / 2, v.select[f], target.cb + f * cs,
                            8, 4, 8 * mb_x, 4 * mb_y, cx, cy);
        predict_field_block(reference.cr, cs, width / 2, rows / 2, v.select[f], target.cr + f * cs,
                            8, 4, 8 * mb_x, 4 * mb_y, cx, cy);
    }
}

void field_motion_compensate(int mb_x, int mb_y) {
    const DecoderState& s = *macroblock_state;
    predict_field_macroblock(s.reference_frame, macroblock_in(s.current_frame, mb_x, mb_y), mb_x,
                             mb_y, s.field_store[mb_y * s.mb_width + mb_x].vectors);
}

}  // namespace corvimo
