// The filtered copy, made in bands of 32 rows that stay in the cache: each band's vertical
// block edges are deblocked into a work window of a few bands; then the horizontal edges whose
// ten rows are all there, and the deringing of the block rows whose rows the edge filter will not
// change again, which writes the picture that is shown. The whole macroblock grid is filtered, so
// every edge has its five samples on each side.
#include "decoder/postprocess.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "decoder/decoder.h"
#include "decoder/kernels.h"

namespace corvimo {

namespace {

constexpr int BAND = 32;
// The rows of a plane's work window; the rows still needed move to its top when a band does not
// fit below them.
constexpr int WINDOW_ROWS = 128;

struct Copy {
    uint8_t* block = nullptr;
    size_t size = 0;
    FramePlanes shown;
    // Row 0, column 0 of each plane's work window, and of the windows a picture converted band
    // by band is shown from.
    uint8_t *luma_window = nullptr, *chroma_windows[2] = {};
    uint8_t *luma_shown = nullptr, *chroma_shown[2] = {};
    uint8_t* band = nullptr;  // one band, transposed
    // The strength of every 8 x 8 block, block row after block row: of the chroma blocks (one
    // per macroblock) and of the luma blocks.
    uint8_t* chroma_strengths = nullptr;
    uint8_t* luma_strengths = nullptr;
    // The strength of every quantiser at strength_level (none made at 0).
    uint8_t strength_of[256] = {};
    int32_t strength_level = 0;
};

Copy copy;

// The columns left of a plane's first: its border.
constexpr int LUMA_MARGIN = 32, CHROMA_MARGIN = 16;

bool reserve_copy(const DecoderState& s) {
    const size_t luma = size_t(s.luma_stride) * size_t(s.luma_rows);
    const size_t chroma = size_t(s.chroma_stride) * size_t(s.chroma_rows);
    const size_t window = size_t(s.luma_stride) * WINDOW_ROWS;  // luma, or both chroma windows
    const size_t band = size_t(16 * s.mb_width) * BAND;
    const size_t macroblocks = size_t(s.mb_width) * size_t(s.mb_height);
    const size_t size = luma + 2 * chroma + 4 * window + band + 5 * macroblocks;
    if (copy.size != size) {
        std::free(copy.block);
        copy.block = static_cast<uint8_t*>(std::calloc(size, 1));
        copy.size = copy.block ? size : 0;
        if (!copy.block) return false;
    }
    uint8_t* at = copy.block;
    copy.shown.y = at + 32 * size_t(s.luma_stride) + LUMA_MARGIN;
    copy.shown.cb = at + luma + 16 * size_t(s.chroma_stride) + CHROMA_MARGIN;
    copy.shown.cr = copy.shown.cb + chroma;
    at += luma + 2 * chroma;
    for (auto [luma_window, chroma_windows] : {std::pair{&copy.luma_window, copy.chroma_windows},
                                               std::pair{&copy.luma_shown, copy.chroma_shown}}) {
        *luma_window = at + LUMA_MARGIN;
        chroma_windows[0] = at + window + CHROMA_MARGIN;
        chroma_windows[1] = chroma_windows[0] + window / 2;
        at += 2 * window;
    }
    copy.band = at;
    copy.chroma_strengths = at + band;
    copy.luma_strengths = copy.chroma_strengths + macroblocks;
    return true;
}

// Rows of a plane, the whole plane or a window of WINDOW_ROWS rows of it.
struct Rows {
    uint8_t* origin;  // row base, column 0
    int stride, margin, capacity;
    int base;

    uint8_t* at(int y) const { return origin + ptrdiff_t(y - base) * stride; }

    // Makes room for the rows up to end - 1: when they do not fit, rows keep .. written - 1 (all
    // that is still needed) move to the window's top.
    void fit(int keep, int written, int end) {
        if (end <= base + capacity) return;
        keep &= ~7;
        std::memmove(origin - margin, at(keep) - margin, size_t(written - keep) * size_t(stride));
        base = keep;
    }
};

// Filters one plane of width x height samples (the macroblock grid) from src into out, through
// its work window, with the strengths of its blocks, one band at a time.
struct PlaneFilter {
    const uint8_t* src;
    Rows work, out;
    int width, height;
    const uint8_t* strengths;
    int top = 0, final_rows = 0;
    int shown = 0;     // rows 0 .. shown - 1 are done in out
    int consumed = 0;  // and rows before this one are no longer needed there

    bool done() const { return top >= height; }

    // The strengths of block row y's blocks. An edge takes the strength of the block right of or
    // below it.
    const uint8_t* block_row(int y) const { return strengths + ptrdiff_t(y / 8) * (width / 8); }

    // Repeats the outermost samples of rows first .. last - 1 one sample outwards, and row 0 and
    // row height - 1 (with their corners) one row up and down.
    void extend_border(int first, int last) const {
        for (int y = first; y < last; ++y) {
            uint8_t* row = work.at(y);
            row[-1] = row[0];
            row[width] = row[width - 1];
        }
        if (first == 0 && last > 0) std::memcpy(work.at(-1) - 1, work.at(0) - 1, size_t(width) + 2);
        if (last == height)
            std::memcpy(work.at(height) - 1, work.at(height - 1) - 1, size_t(width) + 2);
    }

    // The next band: its vertical edges, the horizontal edges whose rows e - 5 .. e + 4 are in,
    // and the deringing of the block rows that are final with their row on either side.
    void step() {
        const PostprocessKernels& k = kernels.postprocess;
        const int rows = std::min(BAND, height - top);
        // The band and the row below the picture; the rows the deringing and the next edge read
        // (from shown - 1 and top - 5 on) are kept, those from top on hold nothing yet.
        work.fit(std::min(shown - 1, top - 5), top, top + rows + 1);
        const int stride = work.stride;
        k.deblock_band(src + ptrdiff_t(top) * stride, stride, work.at(top), stride, width, rows,
                       block_row(top), copy.band);
        for (int e = std::max(top, 8); e < top + rows; e += 8) {
            k.deblock_edge(work.at(e), stride, width / 8, block_row(e));
        }
        top += rows;
        // The next edge changes the band's last four rows again; the rows above are final.
        const int final = top == height ? height : top - 4;
        extend_border(final_rows, final);
        final_rows = final;
        for (; shown < height && (shown + 8 < final || final == height); shown += 8) {
            out.fit(consumed, shown, shown + 8);
            k.dering_row(work.at(shown), stride, out.at(shown), stride, width / 8,
                         block_row(shown));
        }
    }
};

// The three planes' filters for picture: into copy.shown, or (windowed) into windows of it.
struct PictureFilter {
    PlaneFilter luma, cb, cr;

    static PlaneFilter plane(const uint8_t* src, uint8_t* work, uint8_t* shown, uint8_t* window,
                             bool windowed, int stride, int margin, int width, int height,
                             const uint8_t* strengths) {
        return PlaneFilter{src,
                           Rows{work, stride, margin, WINDOW_ROWS, -8},
                           windowed ? Rows{window, stride, margin, WINDOW_ROWS, 0}
                                    : Rows{shown, stride, margin, height, 0},
                           width,
                           height,
                           strengths};
    }

    PictureFilter(const FramePlanes& picture, const DecoderState& s, bool windowed)
        : luma(plane(picture.y, copy.luma_window, copy.shown.y, copy.luma_shown, windowed,
                     s.luma_stride, LUMA_MARGIN, 16 * s.mb_width, 16 * s.mb_height,
                     copy.luma_strengths)),
          cb(plane(picture.cb, copy.chroma_windows[0], copy.shown.cb, copy.chroma_shown[0],
                   windowed, s.chroma_stride, CHROMA_MARGIN, 8 * s.mb_width, 8 * s.mb_height,
                   copy.chroma_strengths)),
          cr(plane(picture.cr, copy.chroma_windows[1], copy.shown.cr, copy.chroma_shown[1],
                   windowed, s.chroma_stride, CHROMA_MARGIN, 8 * s.mb_width, 8 * s.mb_height,
                   copy.chroma_strengths)) {}

    bool done() const { return luma.done() && cb.done(); }

    // The next luma band, after the chroma band beside it when that is not done yet, when the
    // luma rows before `converted` are no longer needed; the luma rows that are then done in
    // every plane. One band at a time, so that a band is converted before the next one moves
    // the rows still to convert within the windows.
    int step(int converted) {
        luma.consumed = converted;
        cb.consumed = cr.consumed = converted / 2;
        if (!cb.done() && 2 * cb.top <= luma.top) cb.step(), cr.step();
        if (!luma.done()) luma.step();
        return std::min(luma.shown, 2 * cb.shown);
    }
};

// The strength of every block of the picture from its macroblock's quantiser.
void find_strengths(const uint8_t* quantizers, int mb_width, int mb_height, int32_t level) {
    uint8_t* of = copy.strength_of;
    if (copy.strength_level != level) {
        for (int q = 0; q < 256; ++q) of[q] = uint8_t(postproc_strength(q, level));
        copy.strength_level = level;
    }
    for (int my = 0; my < mb_height; ++my)
        for (int mx = 0; mx < mb_width; ++mx) {
            const uint8_t strength = of[quantizers[my * mb_width + mx]];
            copy.chroma_strengths[my * mb_width + mx] = strength;
            uint8_t* luma = copy.luma_strengths + ptrdiff_t(2 * my) * (2 * mb_width) + 2 * mx;
            luma[0] = luma[1] = luma[2 * mb_width] = luma[2 * mb_width + 1] = strength;
        }
}

}  // namespace

int postproc_strength(int q, int32_t level) { return std::min((q * level + 25) / 50, 63); }

namespace {

// Starts filtering picture; false at level 0 or without the copy's memory.
bool start_filter(const FramePlanes& picture) {
    const DecoderState& s = decoder_state;
    if (s.postproc_level <= 0 || !picture.y || !picture.quantizers || !reserve_copy(s))
        return false;
    find_strengths(picture.quantizers, s.mb_width, s.mb_height, s.postproc_level);
    return true;
}

FramePlanes filtered(const FramePlanes& picture) {
    FramePlanes shown = copy.shown;
    shown.quantizers = picture.quantizers;
    return shown;
}

}  // namespace

FramePlanes shown_planes(const FramePlanes& picture) {
    if (!start_filter(picture)) return picture;
    PictureFilter filter(picture, decoder_state, false);
    while (!filter.done()) filter.step(0);
    return filtered(picture);
}

void show_picture(const FramePlanes& picture, uint16_t* output, int line_skip) {
    const DecoderState& s = decoder_state;
    if (!output || !s.converter) return;
    if (!start_filter(picture)) {
        convert_picture(picture, output, line_skip);
        return;
    }
    // Each band is converted as soon as its rows are final in every plane, while they are in
    // the cache: rows converted .. ready - 1 of the picture go to the destination lines and
    // positions they have in the whole picture's layout.
    const int width = output_width(), height = output_height();
    const bool rotated = output_rotated(s.output_mode);
    const int scale = output_doubled(s.output_mode) ? 2 : 1;
    PictureFilter filter(picture, s, true);
    int converted = 0;
    while (converted < height) {
        const int ready = filter.done() ? height : std::min(filter.step(converted), height);
        if (ready <= converted) continue;
        const int rows = ready - converted;
        const ptrdiff_t at =
            ptrdiff_t(converted) * scale * (rotated ? 1 : ptrdiff_t(width + line_skip));
        s.converter(filter.luma.out.at(converted), s.luma_stride, filter.cb.out.at(converted / 2),
                    filter.cr.out.at(converted / 2), s.chroma_stride, output + at, width, rows,
                    rotated ? line_skip + height - rows : line_skip);
        converted = ready;
    }
}

void release_postprocess() {
    std::free(copy.block);
    copy = Copy{};
}

}  // namespace corvimo
