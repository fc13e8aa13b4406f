// The portable converters: every source pixel converted once, in source order.
#include "output/convert.h"

#include "output/rgb565.h"

namespace corvimo {

// The two flags of convert_region are rotated and doubled; its last four arguments are a half-open
// row range and column range, here the whole picture.
void convert_rgb565(const uint8_t* luma, int luma_stride, const uint8_t* cb, const uint8_t* cr,
                    int chroma_stride, uint16_t* destination, int width, int height,
                    int line_skip) {
    convert_region<false, false>(luma, luma_stride, cb, cr, chroma_stride, destination, width,
                                 height, line_skip, 0, height, 0, width);
}

// Destination lines run along the source height: a 176 x 144 picture fills 176 lines, each
// starting 144 + line_skip pixels after the last.
void convert_rgb565_rotated(const uint8_t* luma, int luma_stride, const uint8_t* cb,
                            const uint8_t* cr, int chroma_stride, uint16_t* destination, int width,
                            int height, int line_skip) {
    convert_region<true, false>(luma, luma_stride, cb, cr, chroma_stride, destination, width,
                                height, line_skip, 0, height, 0, width);
}

// line_skip must cover the second half of each doubled line: at width 16 and line_skip 20 lines
// are 36 pixels apart, 32 of them written.
void convert_rgb565_double(const uint8_t* luma, int luma_stride, const uint8_t* cb,
                           const uint8_t* cr, int chroma_stride, uint16_t* destination, int width,
                           int height, int line_skip) {
    convert_region<false, true>(luma, luma_stride, cb, cr, chroma_stride, destination, width,
                                height, line_skip, 0, height, 0, width);
}

// Here line_skip must be at least height, since 2 x height pixels go into lines height + line_skip
// apart.
void convert_rgb565_rotated_double(const uint8_t* luma, int luma_stride, const uint8_t* cb,
                                   const uint8_t* cr, int chroma_stride, uint16_t* destination,
                                   int width, int height, int line_skip) {
    convert_region<true, true>(luma, luma_stride, cb, cr, chroma_stride, destination, width, height,
                               line_skip, 0, height, 0, width);
}

namespace {

// The third flag selects the BT.601 arithmetic; the wrapper gives each instantiation the
// OutputConverter signature the table needs.
template <bool rotated, bool doubled>
void convert_bt601(const uint8_t* luma, int luma_stride, const uint8_t* cb, const uint8_t* cr,
                   int chroma_stride, uint16_t* destination, int width, int height, int line_skip) {
    convert_region<rotated, doubled, true>(luma, luma_stride, cb, cr, chroma_stride, destination,
                                           width, height, line_skip, 0, height, 0, width);
}

}  // namespace

// The index is rotated + 2 x doubled, so entry 2 is plain doubled; the header's extern declaration
// gives this const table external linkage.
const OutputConverter converters_bt601[4] = {convert_bt601<false, false>,
                                             convert_bt601<true, false>, convert_bt601<false, true>,
                                             convert_bt601<true, true>};

}  // namespace corvimo
