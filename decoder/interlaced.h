#pragma once
// Interlaced coding: the macroblock's interlaced information (field DCT, field prediction and
// the reference field of each field), field motion vectors and their prediction, and the
// prediction of a macroblock field by field.
#include <cstdint>

#include "decoder/motion_compensation.h"

namespace corvimo {

// The two vectors of a macroblock predicted field by field: index 0 for its top field (its even
// lines), 1 for its bottom one. Vertical components count half samples of the field; select is
// the reference field each field is predicted from (0 top, 1 bottom).
struct FieldVectors {
    int32_t x[2] = {};
    int32_t y[2] = {};
    int32_t select[2] = {};
};

// What a P-VOP left of every macroblock for the direct mode of the B-VOPs after it.
struct FieldMotion {
    int32_t field = 0;   // 1 when the macroblock was predicted field by field
    FieldVectors vectors;
};

// The interlaced information of an I- or P-VOP macroblock whose mb_type and cbp are decoded:
// dct_type, and in a P-VOP's one-vector macroblock field_prediction with the reference field
// of each field (into field_select[0]).
void read_interlaced_information();

} // namespace corvimo
