#include "decoder/decoder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "decoder/data_partitioning.h"
#include "decoder/decoder_exit.h"
#include "decoder/decoder_state.h"
#include "decoder/display_order.h"
#include "decoder/headers.h"
#include "decoder/idct.h"
#include "decoder/interlaced.h"
#include "decoder/packet_threads.h"
#include "decoder/postprocess.h"
#include "decoder/video_packet.h"

namespace corvimo {

namespace {

bool first_init = true;

// VOPs this decoder does not decode: S-VOPs, and every VOP of a layer that uses newpred or
// reduced-resolution VOPs. They leave the references as they were.
bool decodes_vop() {
    const DecoderState& s = decoder_state;
    return s.vop_coding_type <= 2 && !s.newpred_enable && !s.reduced_resolution_vop_enable;
}

// Whether a B-VOP's two references belong to the film as decoded since the last jump: after an
// I-VOP alone only a closed group's B-VOPs may follow.
bool b_references_valid() {
    const DisplayOrder& d = decoder_state.display;
    return d.references >= 2 || (d.references == 1 && d.closed_gov);
}

// The VOP's video packets, kept from VOP to VOP so that their list is allocated once.
std::vector<VideoPacket> vop_packets;

// Decodes the VOP's macroblocks; with pad, the picture's borders are padded by the end.
void decode_macroblocks(bool pad) {
    DecoderState& s = decoder_state;
    ++s.vop_number;
    s.mb_index = 0;
    s.mb_x = 0;
    s.mb_y = 0;
    s.video_packet_start = 0;
    s.dct_type = 0;
    s.field_prediction = 0;
    if (s.interlaced && s.vop_coding_type == 1) clear_field_motion();
    if (s.data_partitioned && s.vop_coding_type != 2) {
        // I- and P-VOPs of a partitioned layer hold their macroblocks' data in partitions.
        decode_partitioned_vop();
    } else if (s.mb_count > 0) {
        // (A picture of no macroblocks, a VOL that names a size of 0, has nothing to decode.)
        find_video_packets(vop_packets);
        decode_packets(vop_packets, pad);
        s.reader = vop_packets.back().finish;
        return;
    }
    if (pad) pad_macroblock_rows(0, s.mb_height);
}

// The references move on: the newest becomes the one before it, the picture just decoded the
// newest, and the oldest store is decoded into next.
void rotate_references() {
    DecoderState& s = decoder_state;
    const FramePlanes free = s.past_frame;
    s.past_frame = s.reference_frame;
    s.reference_frame = s.current_frame;
    s.current_frame = free;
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
    uint8_t* y[3];
    uint8_t* cb[3];
    uint8_t* cr[3];
    for (int k = 0; k < 3; ++k) {
        y[k] = c.take<uint8_t>(luma);
        cb[k] = c.take<uint8_t>(chroma);
        cr[k] = c.take<uint8_t>(chroma);
    }
    s.scratch = c.take<uint8_t>(17 * size_t(s.luma_stride));
    s.blend = c.take<uint8_t>(32 * size_t(s.luma_stride));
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
    s.partitioned = c.take<PartitionedMacroblock>(size_t(s.mb_count));
    s.field_store = c.take<FieldMotion>(size_t(s.mb_count));
    uint8_t* quantizers[3];
    uint32_t* contents[3];
    for (int k = 0; k < 3; ++k) {
        quantizers[k] = c.take<uint8_t>(size_t(s.mb_count));
        contents[k] = c.take<uint32_t>(size_t(s.mb_count));
    }
    if (base) {
        const size_t lo = 32 * size_t(s.luma_stride) + 32, co = 16 * size_t(s.chroma_stride) + 16;
        FramePlanes* frames[3] = {&s.current_frame, &s.reference_frame, &s.past_frame};
        for (int k = 0; k < 3; ++k) {
            *frames[k] = {y[k] + lo, cb[k] + co, cr[k] + co, quantizers[k], contents[k]};
            std::memset(y[k], 0, luma);
            std::memset(cb[k], 128, chroma);
            std::memset(cr[k], 128, chroma);
            // The three stores start alike: one contents number for all.
            std::memset(contents[k], 0, size_t(s.mb_count) * sizeof(uint32_t));
        }
    }
    return c.used;
}

void set_geometry(DecoderState& s, PredictionStore& p, int32_t width, int32_t height) {
    s.store_width = width;
    s.store_height = height;
    // The macroblock grid covers partial macroblocks, and the planes hold the whole grid: the
    // samples of a partial macroblock beyond the picture are kept as decoded and predicted
    // from, and the padding starts beyond the grid. Only the picture itself is shown.
    s.mb_width = (width + 15) / 16;
    s.mb_height = (height + 15) / 16;
    s.mb_count = s.mb_width * s.mb_height;
    s.luma_stride = 16 * s.mb_width + 64;
    s.luma_rows = 16 * s.mb_height + 64;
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

// The fuzz build decodes pictures of at most CORVIMO_FUZZ_PICTURE_LIMIT on a side, so that no
// input costs much; the output is cut to the stores as after any size change.
#ifdef CORVIMO_FUZZ_PICTURE_LIMIT
constexpr int32_t STORE_LIMIT = CORVIMO_FUZZ_PICTURE_LIMIT;
#else
constexpr int32_t STORE_LIMIT = MAX_PICTURE_SIZE;
#endif

int32_t clamp_size(int32_t v) { return std::clamp(v, 0, STORE_LIMIT); }

}  // namespace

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
    set_geometry(s, p, clamp_size(width), clamp_size(height));
    const size_t size = carve(s, p, nullptr);
    s.plane_block = static_cast<uint8_t*>(std::calloc(size, 1));
    if (!s.plane_block) decoder_exit(EXIT_FRAME_STORE);
    carve(s, p, s.plane_block);
    reset_borders(s, p);
    restart_display_order();
    build_idct_clip();
}

void select_converter(int32_t mode) {
    DecoderState& s = decoder_state;
    int layout;
    switch (mode) {
    case OUTPUT_RGB565: layout = 0; break;
    case OUTPUT_RGB565_ROTATED: layout = 1; break;
    case OUTPUT_RGB565_DOUBLE: layout = 2; break;
    case OUTPUT_RGB565_ROTATED_DOUBLE: layout = 3; break;
    default: return;
    }
    s.output_mode = mode;
    // Post-processed pictures are shown in BT.601 colour.
    s.converter = (s.postproc_level > 0 ? kernels.convert_bt601 : kernels.convert)[layout];
}

void decoder_init(int32_t width, int32_t height, int32_t mode) {
    DecoderState& s = decoder_state;
    width = clamp_size(width);
    height = clamp_size(height);
    s.init_width = width;
    s.init_height = height;
    set_header_defaults(s, width, height, first_init);
    first_init = false;
    s.display = DisplayOrder{};
    s.times = VopTimes{};
    s.postproc_level = 0;
    select_kernels();
    allocate_frames(width, height);
    select_converter(mode);
}

void decoder_release() {
    DecoderState& s = decoder_state;
    stop_packet_threads();
    std::free(s.plane_block);
    s.plane_block = nullptr;
    s.current_frame = {};
    s.reference_frame = {};
    s.past_frame = {};
    s.display = DisplayOrder{};
    release_postprocess();
}

void convert_picture(const FramePlanes& picture, uint16_t* output, int line_skip) {
    const DecoderState& s = decoder_state;
    if (!s.converter || !output) return;
    s.converter(picture.y, s.luma_stride, picture.cb, picture.cr, s.luma_stride >> 1, output,
                output_width(), output_height(), line_skip);
}

void pad_macroblock_rows(int first, int last) {
    const DecoderState& s = *macroblock_state;
    const FramePlanes& f = s.current_frame;
    kernels.pad_plane(f.y, s.luma_stride, s.luma_rows, 32, 16 * first, 16 * last);
    kernels.pad_plane(f.cb, s.chroma_stride, s.chroma_rows, 16, 8 * first, 8 * last);
    kernels.pad_plane(f.cr, s.chroma_stride, s.chroma_rows, 16, 8 * first, 8 * last);
}

void decode_vop(bool skip_b) {
    DecoderState& s = decoder_state;
    if (!s.vop_coded) {
        show_placeholder(true);
        return;
    }
    if (!decodes_vop()) {
        show_reference_again();
        return;
    }
    if (s.vop_coding_type == 2) {
        // A B-VOP: this layer's references wait for the next one from now on.
        s.display.delayed = true;
        if (skip_b || !b_references_valid()) {
            show_reference_again();
            return;
        }
        decode_macroblocks(false);
        hand_out(s.current_frame, 2);
        return;
    }
    hand_out_held();
    decode_macroblocks(true);
    rotate_references();
    hold_reference(s.vop_coding_type);
}

void decode_frame_vops(const uint8_t* bitstream, int32_t length, bool skip_b) {
    DecoderState& s = decoder_state;
    if (!s.plane_block) return;  // not initialised
    static const uint8_t nothing = 0;
    if (!bitstream) bitstream = &nothing, length = 0;  // an empty frame
    s.reader.start(bitstream, length);
    // The stores are sized anew only for a new size: a VOL header repeated at the same size
    // (or, in the fuzz build, at another size beyond the limit) keeps the references.
    if (read_vol_header() && (clamp_size(s.video_object_layer_width) != s.store_width ||
                              clamp_size(s.video_object_layer_height) != s.store_height)) {
        // The new stores hold no picture of the old size: a reference still held back keeps its
        // turn in display order, shown as the new stores' first (black) picture.
        const bool held = s.display.held;
        allocate_frames(s.video_object_layer_width, s.video_object_layer_height);
        if (held) hand_out(s.reference_frame, -1);
    }
    int vops = 0;
    bool reference_seen = false;
    while (read_vop_header()) {
        // A B-VOP behind a reference in the same frame is shown in the next turn: decoded.
        decode_vop(skip_b && !reference_seen);
        reference_seen = reference_seen || s.vop_coding_type != 2;
        ++vops;
        next_start_code();
    }
    end_frame(vops);
}

void decode_frame(const uint8_t* bitstream, int32_t length, uint16_t* output, int render,
                  int line_skip) {
    if (!decoder_state.plane_block) return;
    decode_frame_vops(bitstream, length);
    take_all_pictures(output, render, line_skip);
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
    case OP_RELEASE: decoder_release(); return 0;
    case OP_SET_POSTPROC: {
        int32_t level = params ? *static_cast<const int32_t*>(params) : 0;
        if (level < 0 || level > 100) return 2;
        decoder_state.postproc_level = level;
        select_converter(decoder_state.output_mode);
        return 0;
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

}  // namespace corvimo
