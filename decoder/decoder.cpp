#include "decoder/decoder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "decoder/decoder_exit.h"
#include "decoder/decoder_state.h"
#include "decoder/headers.h"
#include "decoder/idct.h"
#include "decoder/macroblock.h"
#include "decoder/video_packet.h"

namespace corvimo {

namespace {

bool first_init = true;

// Whether the VOP's macroblock data ends here: a start code prefix follows the alignment
// stuffing, and the bits up to the byte boundary are stuffing (a 0 and then ones), not the
// last macroblocks' bits (such as the not_coded flags of skipped macroblocks).
bool at_vop_end() { return nextbits_bytealigned(23) == 0 && stuffing_follows(); }

// VOPs this decoder does not decode: B- and S-VOPs, and every VOP of a layer that uses newpred
// or reduced-resolution VOPs. They leave the reference picture as it was.
bool decodes_vop() {
    const DecoderState& s = decoder_state;
    return s.vop_coding_type <= 1 && !s.newpred_enable && !s.reduced_resolution_vop_enable;
}

// Hands out consecutive, 32-byte aligned parts of one allocation.
struct Carver {
    size_t used = 0;
    uint8_t* base = nullptr;
    template <typename T>
    T* take(size_t count) {
        size_t at = (used + 31) & ~size_t(31);
        used = at + count * sizeof(T);
        return base ? reinterpret_cast<T*>(base + at) : nullptr;
    }
};

// Carves every part out of the allocation (or, with no base, measures it).
size_t carve(DecoderState& s, PredictionStore& p, uint8_t* base) {
    Carver c{0, base};
    const size_t luma = size_t(s.luma_stride) * size_t(s.luma_rows);
    const size_t chroma = size_t(s.chroma_stride) * size_t(s.chroma_rows);
    uint8_t* y_a = c.take<uint8_t>(luma);
    uint8_t* y_b = c.take<uint8_t>(luma);
    uint8_t* cb_a = c.take<uint8_t>(chroma);
    uint8_t* cb_b = c.take<uint8_t>(chroma);
    uint8_t* cr_a = c.take<uint8_t>(chroma);
    uint8_t* cr_b = c.take<uint8_t>(chroma);
    s.scratch = c.take<uint8_t>(17 * size_t(s.luma_stride));
    const size_t luma_cells = size_t(p.luma_pitch) * size_t(p.luma_rows);
    const size_t chroma_cells = size_t(p.chroma_pitch) * size_t(p.chroma_rows);
    p.dc_luma = c.take<int32_t>(luma_cells);
    p.ac_col_luma = c.take<AcEntry>(luma_cells);
    p.ac_row_luma = c.take<AcEntry>(luma_cells);
    for (int k = 0; k < 2; ++k) {
        p.dc_chroma[k] = c.take<int32_t>(chroma_cells);
        p.ac_col_chroma[k] = c.take<AcEntry>(chroma_cells);
        p.ac_row_chroma[k] = c.take<AcEntry>(chroma_cells);
    }
    const size_t store_cells = size_t(s.store_pitch) * size_t(s.store_rows);
    s.mv_store = c.take<int32_t>(8 * store_cells);
    s.mode_store = c.take<int32_t>(store_cells);
    if (base) {
        const size_t lo = 32 * size_t(s.luma_stride) + 32, co = 16 * size_t(s.chroma_stride) + 16;
        s.current_frame = {y_a + lo, cb_a + co, cr_a + co};
        s.reference_frame = {y_b + lo, cb_b + co, cr_b + co};
        std::memset(y_a, 0, 2 * luma);
        std::memset(cb_a, 128, 4 * chroma);
    }
    return c.used;
}

void set_geometry(DecoderState& s, PredictionStore& p, int32_t width, int32_t height) {
    s.store_width = width;
    s.store_height = height;
    // The macroblock grid covers partial macroblocks; the planes hold the picture rounded up to
    // even sizes, and their borders take the partial macroblocks' overhang.
    s.mb_width = (width + 15) / 16;
    s.mb_height = (height + 15) / 16;
    s.mb_count = s.mb_width * s.mb_height;
    const int32_t even_width = (width + 1) & ~1, even_height = (height + 1) & ~1;
    s.luma_stride = even_width + 64;
    s.luma_rows = even_height + 64;
    s.chroma_stride = s.luma_stride >> 1;
    s.chroma_rows = s.luma_rows >> 1;
    p.luma_pitch = 2 * s.mb_width + 1;
    p.luma_rows = 2 * s.mb_height + 1;
    p.chroma_pitch = s.mb_width + 1;
    p.chroma_rows = s.mb_height + 1;
    s.store_pitch = s.mb_width + 2;
    s.store_rows = s.mb_height + 1;
}

template <typename T>
void fill_border(T* grid, int pitch, int rows, const T& value) {
    for (int k = 0; k < pitch; ++k) grid[k] = value;
    for (int r = 0; r < rows; ++r) grid[r * pitch] = value;
}

void reset_borders(DecoderState& s, PredictionStore& p) {
    fill_border(p.dc_luma, p.luma_pitch, p.luma_rows, NEUTRAL_DC);
    fill_border(p.ac_col_luma, p.luma_pitch, p.luma_rows, AcEntry{});
    fill_border(p.ac_row_luma, p.luma_pitch, p.luma_rows, AcEntry{});
    for (int k = 0; k < 2; ++k) {
        fill_border(p.dc_chroma[k], p.chroma_pitch, p.chroma_rows, NEUTRAL_DC);
        fill_border(p.ac_col_chroma[k], p.chroma_pitch, p.chroma_rows, AcEntry{});
        fill_border(p.ac_row_chroma[k], p.chroma_pitch, p.chroma_rows, AcEntry{});
    }
    fill_border(s.mode_store, s.store_pitch, s.store_rows, MODE_INTRA);
    for (int r = 0; r < s.store_rows; ++r) s.mode(r, s.mb_width + 1) = MODE_INTRA;
}

void convert(const FramePlanes& picture, uint16_t* output, int line_skip) {
    const DecoderState& s = decoder_state;
    if (!s.converter || !output) return;
    s.converter(picture.y, s.luma_stride, picture.cb, picture.cr, s.luma_stride >> 1, output,
                output_width(), output_height(), line_skip);
}

// The fuzz build decodes pictures of at most CORVIMO_FUZZ_PICTURE_LIMIT on a side, so that no
// input costs much; the output is cut to the stores as after any size change.
#ifdef CORVIMO_FUZZ_PICTURE_LIMIT
constexpr int32_t STORE_LIMIT = CORVIMO_FUZZ_PICTURE_LIMIT;
#else
constexpr int32_t STORE_LIMIT = MAX_PICTURE_SIZE;
#endif

int32_t clamp_size(int32_t v) { return std::clamp(v, 0, STORE_LIMIT); }

} // namespace

int32_t output_width() {
    return std::min(decoder_state.video_object_layer_width, decoder_state.init_width);
}

int32_t output_height() {
    return std::min(decoder_state.video_object_layer_height, decoder_state.init_height);
}

void allocate_frames(int32_t width, int32_t height) {
    DecoderState& s = decoder_state;
    PredictionStore& p = prediction_store;
    std::free(s.plane_block);
    s.plane_block = nullptr;
    set_geometry(s, p, std::min(width, STORE_LIMIT), std::min(height, STORE_LIMIT));
    const size_t size = carve(s, p, nullptr);
    s.plane_block = static_cast<uint8_t*>(std::calloc(size, 1));
    if (!s.plane_block) decoder_exit(EXIT_FRAME_STORE);
    carve(s, p, s.plane_block);
    reset_borders(s, p);
    build_idct_clip();
}

void select_converter(int32_t mode) {
    switch (mode) {
    case OUTPUT_RGB565: decoder_state.converter = kernels.convert[0]; break;
    case OUTPUT_RGB565_ROTATED: decoder_state.converter = kernels.convert[1]; break;
    case OUTPUT_RGB565_DOUBLE: decoder_state.converter = kernels.convert[2]; break;
    case OUTPUT_RGB565_ROTATED_DOUBLE: decoder_state.converter = kernels.convert[3]; break;
    default: break;
    }
}

void set_header_defaults(int32_t width, int32_t height, bool first) {
    DecoderState& s = decoder_state;
    s.video_object_layer_width = width;
    s.video_object_layer_height = height;
    s.quant_precision = 5;
    s.bits_per_pixel = 8;
    s.quant_type = 0;
    s.complexity_estimation_disable = 1;
    s.visual_object_verid = 1;
    if (first) s.vop_time_increment_resolution = 15;
}

void decoder_init(int32_t width, int32_t height, int32_t mode) {
    DecoderState& s = decoder_state;
    width = clamp_size(width);
    height = clamp_size(height);
    s.init_width = width;
    s.init_height = height;
    set_header_defaults(width, height, first_init);
    first_init = false;
    select_kernels();
    allocate_frames(width, height);
    select_converter(mode);
}

void decoder_release() {
    DecoderState& s = decoder_state;
    std::free(s.plane_block);
    s.plane_block = nullptr;
    s.current_frame = {};
    s.reference_frame = {};
}

void decode_vop(uint16_t* output, int render, int line_skip) {
    DecoderState& s = decoder_state;
    s.mb_index = 0;
    s.mb_x = 0;
    s.mb_y = 0;
    s.video_packet_start = 0;
    // Every pass decodes one macroblock (or consumes a stuffing code); a video packet header
    // may move the position, which never leaves the macroblock grid.
    while (s.mb_index < s.mb_count && s.mb_y < s.mb_height) {
        decode_macroblock();
        ++s.mb_index;
        if (resync_marker_follows()) {
            if (!read_video_packet_header()) break;
        } else if (at_vop_end()) {
            break;
        }
    }
    kernels.pad_plane(s.current_frame.y, s.luma_stride, s.luma_rows, 32);
    kernels.pad_plane(s.current_frame.cb, s.chroma_stride, s.chroma_rows, 16);
    kernels.pad_plane(s.current_frame.cr, s.chroma_stride, s.chroma_rows, 16);
    if (render) convert(s.current_frame, output, line_skip);
    std::swap(s.current_frame, s.reference_frame);
}

void decode_frame(const uint8_t* bitstream, int32_t length, uint16_t* output, int render,
                  int line_skip) {
    DecoderState& s = decoder_state;
    if (!s.plane_block || !bitstream) return;   // not initialised, or no frame
    s.reader.start(bitstream, length);
    if (read_vol_header() && (s.video_object_layer_width != s.store_width ||
                              s.video_object_layer_height != s.store_height)) {
        allocate_frames(s.video_object_layer_width, s.video_object_layer_height);
    }
    // No VOP: nothing is decoded and the reference stays.
    if (!read_vop_header()) return;
    if (!s.vop_coded || !decodes_vop()) {   // the reference picture is shown again
        if (render) convert(s.reference_frame, output, line_skip);
        return;
    }
    decode_vop(output, render, line_skip);
}

int decoder_call(void* handle, int32_t opcode, void* params) {
    (void)handle;
    switch (opcode) {
    case OP_INIT:
        if (params) {
            const auto* p = static_cast<const DecoderParams*>(params);
            decoder_init(p->width, p->height, p->output_mode);
        }
        return 0;
    case OP_RELEASE:
        decoder_release();
        return 0;
    case OP_SET_POSTPROC: {
        int32_t level = params ? *static_cast<const int32_t*>(params) : 0;
        return level < 0 || level > 100 ? 2 : 0;
    }
    case OP_SET_OUTPUT:
        if (params) select_converter(static_cast<const DecoderParams*>(params)->output_mode);
        return 0;
    default:
        if (params) {
            const auto* a = static_cast<const DecodeFrameArgs*>(params);
            decode_frame(a->bitstream, a->length, a->output, 1, 0);
        }
        return 0;
    }
}

} // namespace corvimo
