#pragma once
// Where a playback puts the picture on the 320 x 240 display surface.
#include <cstdint>

namespace corvimo {

struct Layout {
    int width = 0, height = 0;            // the picture, turned when rotated
    int line_skip = 0;                    // 320 minus the undoubled width
    int laid_width = 0, laid_height = 0;  // doubled when Double Size is on
    int left = 0, top = 0;                // margins
    bool hide_bar = false;                // left margin below 23
    // The laid-out picture lies within the surface; otherwise it is drawn clipped.
    bool fits() const { return laid_width <= 320 && laid_height <= 240; }
    // Offset of the picture's first pixel on the surface, in pixels.
    int offset() const { return top * 320 + left; }
};

Layout compute_layout(int16_t frame_width, int16_t frame_height, bool rotate, bool doubled);

}  // namespace corvimo
