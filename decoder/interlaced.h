#pragma once
// Interlaced coding: the macroblock's interlaced information (field DCT, field prediction and
// the reference field of each field), field motion vectors and their prediction, and the
// prediction of a macroblock field by field.
#include <cstdint>

#include "decoder/motion_compensation.h"

namespace corvimo {

// The two vectors of a macroblock predicted field by field: index 0 for its top field (its even
// lines), 1 for its bottom one, in the layer's vector unit (half or quarter samples), vertical
// components in samples of the field; select is the reference field each field is predicted
// from (0 top, 1 bottom).
struct FieldVectors {
    int32_t x[2] = {};
    int32_t y[2] = {};
    int32_t select[2] = {};
};

// What a P-VOP left of every macroblock for the direct mode of the B-VOPs after it.
struct FieldMotion {
    int32_t field = 0;  // 1 when the macroblock was predicted field by field
    FieldVectors vectors;
};

// The interlaced information of an I- or P-VOP macroblock whose mb_type and cbp are decoded:
// dct_type, and in a P-VOP's one-vector macroblock field_prediction with the reference field
// of each field (into field_select[0]).
void read_interlaced_information();

// The interlaced information of a B-VOP macroblock whose cbp (cbpb) is decoded: dct_type, and
// unless it is in direct mode (predicted, its forward and backward fields given) field_prediction
// with the reference fields of the directions it uses.
void read_b_interlaced_information(bool predicted, bool forward, bool backward);
// Decodes the two field vectors of one direction (0 forward, 1 backward) of the current B-VOP
// macroblock, each predicted from the last vector of its field and direction in the row (its
// vertical component halved), which it replaces (its vertical component doubled).
FieldVectors decode_b_field_vectors(int direction);
// Whether the current B-VOP macroblock's co-located macroblock in the newest reference was
// predicted field by field: its direct mode is then field by field too.
bool colocated_field_motion();
// Field direct mode: for each field of the macroblock, the co-located macroblock's vector of
// that field scaled by the distances in fields between the references and the B-VOP, and
// corrected by delta. The forward vector predicts from the past reference's field the
// co-located vector chose, the backward one from the newest reference's field of the same
// parity.
void field_direct_vectors(const int32_t delta[2], FieldVectors& forward, FieldVectors& backward);

// Decodes the two field vectors of the current P-VOP macroblock, predicted field by field (its
// reference fields in field_select[0]), into its field_store record. Its neighbours' vector
// prediction sees the frame vector the two stand for: their horizontal mean, rounded to the
// nearest half sample, and the sum of their vertical components.
void decode_field_vectors();
// Clears the field_store flags before a P-VOP: its macroblocks predicted field by field set them.
void clear_field_motion();
// Writes the prediction of P-VOP macroblock (mb_x, mb_y) into current_frame from its two
// field vectors.
void field_motion_compensate(int mb_x, int mb_y);
// Writes the prediction of macroblock (mb_x, mb_y) field by field into target: each of its
// fields from the field of reference its vector selects, luminance and chrominance.
void predict_field_macroblock(const FramePlanes& reference, const MacroblockTarget& target,
                              int mb_x, int mb_y, const FieldVectors& v);

}  // namespace corvimo
