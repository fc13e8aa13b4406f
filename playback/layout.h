#pragma once
// Where a playback puts the picture on the display surface. The surface is large enough for the
// laid-out picture and never smaller than 320 x 240, and the margins, line skip and command-bar
// threshold are taken on it as on a 320 x 240 frame buffer.
#include <cstdint>

#include "platform/display.h"

namespace corvimo {

struct Layout {
    int width = 0, height = 0;            // the picture, turned when rotated
    int line_skip = 0;                    // the surface's width minus the undoubled width
    int laid_width = 0, laid_height = 0;  // doubled when Double Size is on
    int left = 0, top = 0;                // margins
    bool hide_bar = false;                // left margin below 23
    int surface_width = MIN_SURFACE_WIDTH, surface_height = MIN_SURFACE_HEIGHT;
    // Offset of the picture's first pixel on the surface, in pixels.
    int offset() const { return top * surface_width + left; }
};

Layout compute_layout(int16_t frame_width, int16_t frame_height, bool rotate, bool doubled);

}  // namespace corvimo
