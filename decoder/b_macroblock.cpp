// The macroblock layer of B-VOPs: bidirectional prediction from the two newest references
// (past_frame forward, reference_frame backward), rectangular progressive video.
#include <cstdint>

#include "decoder/blocks.h"
#include "decoder/decoder_state.h"
#include "decoder/interlaced.h"
#include "decoder/macroblock.h"
#include "decoder/motion_compensation.h"

namespace corvimo {

namespace {

enum BType { B_DIRECT, B_INTERPOLATE, B_BACKWARD, B_FORWARD };
constexpr int FORWARD = 0, BACKWARD = 1;

// The codes of a coded macroblock's header, taken from a window that holds them all: modb,
// mb_type, cbpb and dbquant are 14 bits at most, and a window holds at least 57 when it is made.

// mb_type: 1 direct, 01 interpolate, 001 backward, 0001 forward; 0000 is no code and is taken
// as forward.
int take_b_type(BitWindow& w) {
    const uint32_t a = uint32_t(w.next() >> 60);
    const int type = a >= 8 ? B_DIRECT : a >= 4 ? B_INTERPOLATE : a >= 2 ? B_BACKWARD : B_FORWARD;
    w.skip(type + 1);
    return type;
}

// dbquant: 0 for no change, 10 for -2, 11 for +2.
int take_dbquant(BitWindow& w) {
    if (!w.take(1)) return 0;
    return w.take(1) ? 2 : -2;
}

// Forward prediction with zero vectors: a macroblock whose co-located one in the newest
// reference was skipped.
void predict_skipped(DecoderState& s) { copy_macroblock(s.past_frame, s.mb_x, s.mb_y); }

// A vector of one direction, predicted from the last one of its direction in this row.
MacroblockVectors decode_directional(DecoderState& s, int direction) {
    const int fcode = direction == FORWARD ? s.vop_fcode_forward : s.vop_fcode_backward;
    int32_t v[2];
    decode_vector(fcode, s.b_predictor[direction][0], v);
    for (auto& predictor : s.b_predictor[direction]) predictor[0] = v[0], predictor[1] = v[1];
    MacroblockVectors m = layer_vectors();
    m.x[0] = v[0];
    m.y[0] = v[1];
    return m;
}

// A macroblock predicted field by field from one reference or from both (averaged).
void predict_fields(DecoderState& s, int type, const MacroblockTarget& target) {
    const bool forward = type != B_BACKWARD, backward = type != B_FORWARD;
    FieldVectors f, b;
    if (forward) f = decode_b_field_vectors(FORWARD);
    if (backward) b = decode_b_field_vectors(BACKWARD);
    if (forward) predict_field_macroblock(s.past_frame, target, s.mb_x, s.mb_y, f);
    if (backward)
        predict_field_macroblock(s.reference_frame, forward ? blend_target() : target, s.mb_x,
                                 s.mb_y, b);
    if (forward && backward) average_macroblock(target);
}

// Direct mode: the co-located macroblock's vectors in the newest reference (zero for an intra
// one), scaled by the time stamps and corrected by the delta vector, one pair per block.
void direct_vectors(const DecoderState& s, const int32_t delta[2], MacroblockVectors& forward,
                    MacroblockVectors& backward) {
    const int row = s.mb_y + 1, col = s.mb_x + 1;
    const int mode = s.mode(row, col);
    const bool moved = mode != MB_TYPE_INTRA && mode != MB_TYPE_INTRA_Q;
    int32_t trd = s.times.trd, trb = s.times.trb;
    if (trd == 0) trd = 1, trb = 0;  // references with one time stamp: no scaling
    forward = backward = layer_vectors();
    forward.four = backward.four = true;
    for (int b = 0; b < 4; ++b) {
        for (int c = 0; c < 2; ++c) {
            const int32_t mv = moved ? s.mv(c, b, row, col) : 0;
            const int32_t f = int32_t(int64_t(trb) * mv / trd) + delta[c];
            const int32_t g = delta[c] == 0 ? int32_t(int64_t(trb - trd) * mv / trd) : f - mv;
            (c == 0 ? forward.x : forward.y)[b] = f;
            (c == 0 ? backward.x : backward.y)[b] = g;
        }
    }
}

}  // namespace

void decode_b_macroblock() {
    DecoderState& s = *macroblock_state;
    if (s.mb_x == 0) reset_b_predictors();
    if (s.mode(s.mb_y + 1, s.mb_x + 1) == MODE_NOT_CODED) {
        predict_skipped(s);
        advance_macroblock();
        return;
    }
    note_new_contents();
    int type = B_DIRECT, cbpb = 0;
    BitWindow w(s.reader);
    const bool modb_one = w.take(1);  // direct mode without delta vector and coefficients
    if (!modb_one) {
        const bool coded = !w.take(1);  // modb 01: mb_type only; 00: mb_type and cbpb
        type = take_b_type(w);
        if (coded) cbpb = int32_t(w.take(6));
    }
    if (type != B_DIRECT && cbpb != 0) {
        s.quantizer += take_dbquant(w);
        s.quantizer = s.quantizer > 31 ? 31 : s.quantizer < 1 ? 1 : s.quantizer;
    }
    s.reader = w.reader();
    s.cbp = cbpb;
    if (s.interlaced)
        read_b_interlaced_information(type != B_DIRECT, type != B_BACKWARD, type != B_FORWARD);
    const MacroblockTarget target = macroblock_in(s.current_frame, s.mb_x, s.mb_y);
    if (type == B_DIRECT) {
        int32_t delta[2] = {0, 0};
        if (!modb_one) decode_delta_vector(delta);
        if (colocated_field_motion()) {
            FieldVectors forward, backward;
            field_direct_vectors(delta, forward, backward);
            predict_field_macroblock(s.past_frame, target, s.mb_x, s.mb_y, forward);
            predict_field_macroblock(s.reference_frame, blend_target(), s.mb_x, s.mb_y, backward);
        } else {
            MacroblockVectors forward, backward;
            direct_vectors(s, delta, forward, backward);
            predict_macroblock(s.past_frame, target, s.mb_x, s.mb_y, forward);
            predict_macroblock(s.reference_frame, blend_target(), s.mb_x, s.mb_y, backward);
        }
        average_macroblock(target);
    } else if (s.field_prediction) {
        predict_fields(s, type, target);
    } else if (type == B_INTERPOLATE) {
        const MacroblockVectors forward = decode_directional(s, FORWARD);
        const MacroblockVectors backward = decode_directional(s, BACKWARD);
        predict_macroblock(s.past_frame, target, s.mb_x, s.mb_y, forward);
        predict_macroblock(s.reference_frame, blend_target(), s.mb_x, s.mb_y, backward);
        average_macroblock(target);
    } else {
        const int direction = type == B_FORWARD ? FORWARD : BACKWARD;
        const MacroblockVectors v = decode_directional(s, direction);
        predict_macroblock(direction == FORWARD ? s.past_frame : s.reference_frame, target, s.mb_x,
                           s.mb_y, v);
    }
    for (int i = 0; i < 6; ++i) {
        if (!((cbpb >> (5 - i)) & 1)) continue;
        decode_inter_block(i, 1);
        add_inter_block(i, s.mb_x, s.mb_y);
    }
    advance_macroblock();
}

void reset_b_predictors() {
    for (auto& direction : macroblock_state->b_predictor)
        for (auto& predictor : direction) predictor[0] = predictor[1] = 0;
}

void skip_b_macroblocks(int first, int end) {
    DecoderState& s = *macroblock_state;
    const int x = s.mb_x, y = s.mb_y;
    for (int i = first; i < end && i < s.mb_count; ++i) {
        s.mb_x = i % s.mb_width;
        s.mb_y = i / s.mb_width;
        predict_skipped(s);
        note_quantizer();
    }
    s.mb_x = x;
    s.mb_y = y;
}

}  // namespace corvimo
