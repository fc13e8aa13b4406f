#pragma once
// Post-processing for display: with a level set by OP_SET_POSTPROC, a copy of each shown
// picture is deblocked across its 8 x 8 block edges and deringed, with a strength that follows
// each macroblock's quantiser. The pictures the decoder predicts from are never changed.
#include <cstdint>

#include "decoder/decoder_state.h"

namespace corvimo {

// The level a player passes for Clean Video: strengths equal to the macroblocks' quantisers.
constexpr int32_t POSTPROC_CLEAN_VIDEO = 50;

// The strength of the filters for a macroblock decoded with quantiser q at level:
// q * level / 50, rounded, at most 63 (0 at level 0).
int postproc_strength(int q, int32_t level);

// The planes to show for picture: at level 0 the picture itself; otherwise a filtered copy, valid
// until the next call (the picture itself when the copy's memory cannot be had).
FramePlanes shown_planes(const FramePlanes& picture);

// Converts the planes to show for picture into output (convert_picture's destination): with a
// level, band by band as the filter finishes them, the same pixels as converting shown_planes.
void show_picture(const FramePlanes& picture, uint16_t* output, int line_skip);

// Frees the copy's memory (at OP_RELEASE).
void release_postprocess();

}  // namespace corvimo
