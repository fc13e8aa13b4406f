// The filtered copy: the vertical block edges are deblocked in a transposed copy (so that one
// edge kernel serves both directions), the horizontal ones after turning it back, and the
// deringing pass writes the picture that is shown. The whole macroblock grid is filtered, so
// every edge has its five samples on each side.
#include "decoder/postprocess.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "decoder/kernels.h"

namespace corvimo {

namespace {

struct Copy {
    uint8_t* block = nullptr;
    size_t size = 0;
    FramePlanes work, shown;
    uint8_t* transposed = nullptr;
    uint8_t* strengths = nullptr;  // one per 8 samples of the longest line
};

Copy copy;

bool reserve_copy(const DecoderState& s) {
    const size_t luma = size_t(s.luma_stride) * size_t(s.luma_rows);
    const size_t chroma = size_t(s.chroma_stride) * size_t(s.chroma_rows);
    const size_t grid = size_t(16 * s.mb_width) * size_t(16 * s.mb_height);
    const size_t lines = size_t(2 * std::max(s.mb_width, s.mb_height));
    const size_t size = 2 * (luma + 2 * chroma) + grid + lines;
    if (copy.size != size) {
        std::free(copy.block);
        copy.block = static_cast<uint8_t*>(std::calloc(size, 1));
        copy.size = copy.block ? size : 0;
        if (!copy.block) return false;
    }
    const size_t lo = 32 * size_t(s.luma_stride) + 32, co = 16 * size_t(s.chroma_stride) + 16;
    uint8_t* at = copy.block;
    for (FramePlanes* planes : {&copy.work, &copy.shown}) {
        planes->y = at + lo;
        planes->cb = at + luma + co;
        planes->cr = at + luma + chroma + co;
        at += luma + 2 * chroma;
    }
    copy.transposed = at;
    copy.strengths = at + grid;
    return true;
}

// Repeats the outermost samples of a width x height plane one sample outwards.
void extend_border(uint8_t* plane, int stride, int width, int height) {
    for (int y = 0; y < height; ++y) {
        uint8_t* row = plane + ptrdiff_t(y) * stride;
        row[-1] = row[0];
        row[width] = row[width - 1];
    }
    std::memcpy(plane - stride - 1, plane - 1, size_t(width) + 2);
    std::memcpy(plane + ptrdiff_t(height) * stride - 1, plane + ptrdiff_t(height - 1) * stride - 1,
                size_t(width) + 2);
}

// Filters one plane of width x height samples (the macroblock grid; mb samples to a macroblock
// side) from src into copy.shown's plane dst, through work and copy.transposed.
void filter_plane(const uint8_t* src, uint8_t* work, uint8_t* dst, int stride, int width,
                  int height, int mb, const uint8_t* quantizers, int32_t level) {
    const PostprocessKernels& k = kernels.postprocess;
    const DecoderState& s = decoder_state;
    uint8_t* strength = copy.strengths;
    const int shift = mb == 16 ? 4 : 3;
    auto strength_at = [&](int x, int y) {
        return uint8_t(
            postproc_strength(quantizers[(y >> shift) * s.mb_width + (x >> shift)], level));
    };
    // Vertical edges, as rows of the transposed plane: row e is column e of the picture. An
    // edge takes the strength of the block right of or below it.
    k.transpose(src, stride, copy.transposed, height, width, height);
    for (int e = 8; e < width; e += 8) {
        for (int g = 0; g < height / 8; ++g) strength[g] = strength_at(e, 8 * g);
        k.deblock_edge(copy.transposed + ptrdiff_t(e) * height, height, height / 8, strength);
    }
    k.transpose(copy.transposed, height, work, stride, height, width);
    for (int e = 8; e < height; e += 8) {
        for (int g = 0; g < width / 8; ++g) strength[g] = strength_at(8 * g, e);
        k.deblock_edge(work + ptrdiff_t(e) * stride, stride, width / 8, strength);
    }
    extend_border(work, stride, width, height);
    for (int y = 0; y < height; y += 8) {
        for (int b = 0; b < width / 8; ++b) strength[b] = strength_at(8 * b, y);
        k.dering_row(work + ptrdiff_t(y) * stride, stride, dst + ptrdiff_t(y) * stride, stride,
                     width / 8, strength);
    }
}

}  // namespace

int postproc_strength(int q, int32_t level) { return std::min((q * level + 25) / 50, 63); }

FramePlanes shown_planes(const FramePlanes& picture) {
    const DecoderState& s = decoder_state;
    if (s.postproc_level <= 0 || !picture.y || !picture.quantizers || !reserve_copy(s))
        return picture;
    const int w = 16 * s.mb_width, h = 16 * s.mb_height;
    filter_plane(picture.y, copy.work.y, copy.shown.y, s.luma_stride, w, h, 16, picture.quantizers,
                 s.postproc_level);
    filter_plane(picture.cb, copy.work.cb, copy.shown.cb, s.chroma_stride, w / 2, h / 2, 8,
                 picture.quantizers, s.postproc_level);
    filter_plane(picture.cr, copy.work.cr, copy.shown.cr, s.chroma_stride, w / 2, h / 2, 8,
                 picture.quantizers, s.postproc_level);
    FramePlanes shown = copy.shown;
    shown.quantizers = picture.quantizers;
    return shown;
}

void release_postprocess() {
    std::free(copy.block);
    copy = Copy{};
}

}  // namespace corvimo
