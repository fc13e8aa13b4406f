#include "playback/layout.h"

#include <algorithm>
#include <utility>

namespace corvimo {

Layout compute_layout(int16_t frame_width, int16_t frame_height, bool rotate, bool doubled) {
    Layout l;
    l.width = std::max<int>(frame_width, 0);
    l.height = std::max<int>(frame_height, 0);
    if (rotate) std::swap(l.width, l.height);
    // Pictures are at most 8191 pixels a side, so every value here fits in 16 bits.
    l.laid_width = doubled ? 2 * l.width : l.width;
    l.laid_height = doubled ? 2 * l.height : l.height;
    l.surface_width = std::max(MIN_SURFACE_WIDTH, l.laid_width);
    l.surface_height = std::max(MIN_SURFACE_HEIGHT, l.laid_height);
    l.line_skip = l.surface_width - l.width;
    l.left = (l.surface_width - l.laid_width) / 2;
    l.top = (l.surface_height - l.laid_height) / 2;
    l.hide_bar = l.left < 23;
    return l;
}

}  // namespace corvimo
