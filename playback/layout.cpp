#include "playback/layout.h"

#include <utility>

namespace corvimo {

Layout compute_layout(int16_t frame_width, int16_t frame_height, bool rotate, bool doubled) {
    Layout l;
    l.width = frame_width;
    l.height = frame_height;
    if (rotate) std::swap(l.width, l.height);
    l.line_skip = int16_t(320 - l.width);
    l.laid_width = int16_t(doubled ? 2 * l.width : l.width);
    l.laid_height = int16_t(doubled ? 2 * l.height : l.height);
    l.left = l.laid_width < 320 ? (320 - l.laid_width) / 2 : 0;
    l.top = l.laid_height < 240 ? (240 - l.laid_height) / 2 : 0;
    l.hide_bar = l.left < 23;
    return l;
}

}  // namespace corvimo
