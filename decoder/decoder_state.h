#pragma once
// The decoder's one state record and its per-macroblock stores. The decoder is a module with
// static state: there is exactly one DecoderState, `decoder_state`, and it is not reentrant. The
// threads that decode a VOP's video packets each work on a copy of it (macroblock_state).
#include <cstdint>

#include "decoder/bit_reader.h"
#include "decoder/kernels.h"
#include "decoder/vol_header.h"

namespace corvimo {

// The three planes of one picture, each pointing at its first visible sample, the quantiser
// each of its macroblocks was decoded with (one byte per macroblock, raster order), and which
// content each macroblock holds: a macroblock written anew takes the number of the VOP that
// wrote it, a plain copy the number of the macroblock it copied, so that two macroblocks of the
// same number (in two stores) hold the same samples.
struct FramePlanes {
    uint8_t* y = nullptr;
    uint8_t* cb = nullptr;
    uint8_t* cr = nullptr;
    uint8_t* quantizers = nullptr;
    uint32_t* contents = nullptr;
};

// First row (raster 1..7) or first column (raster 8, 16, ..., 56) of one block's quantised
// coefficients, and the quantiser of its macroblock (0 in a neutral entry).
struct AcEntry {
    int16_t v[7];
    int16_t quantizer;
};

// What the last intra block at every block position left for its neighbours' DC/AC prediction.
// Every grid has a border row 0 and column 0 that stands for the neighbours beyond the top and
// left picture edges; the grids are sized from the macroblock grid at initialisation.
struct PredictionStore {
    int32_t luma_pitch = 0;    // cells per row: 2 * mb_width + 1
    int32_t luma_rows = 0;     // 2 * mb_height + 1
    int32_t chroma_pitch = 0;  // mb_width + 1
    int32_t chroma_rows = 0;   // mb_height + 1
    int32_t* dc_luma = nullptr;
    AcEntry* ac_col_luma = nullptr;
    AcEntry* ac_row_luma = nullptr;
    int32_t* dc_chroma[2] = {};  // Cb, Cr
    AcEntry* ac_col_chroma[2] = {};
    AcEntry* ac_row_chroma[2] = {};
};

// The VOP time stamps, in ticks of vop_time_increment_resolution: seconds counted by
// modulo_time_base (and set by a group of VOP header's time code) for references, and the
// distances B-VOPs' direct mode scales by.
struct VopTimes {
    int64_t time_base = 0;       // seconds of the newest reference
    int64_t past_time_base = 0;  // seconds of the reference before it
    int64_t reference_time = 0;  // time stamp of the newest reference
    int32_t trd = 0;             // newest reference minus the one before
    int32_t trb = 0;             // the B-VOP minus the reference before it
    int64_t frame_period = 0;    // the first B-VOP's trb: the ticks of one frame
};

// One picture handed out in display order; its planes stay valid until the next frame is
// decoded. vop_type is 0, 1, 2 for a decoded I-, P- or B-VOP, -1 for a picture shown again.
struct Picture {
    FramePlanes planes;
    int32_t vop_type = -1;
};

constexpr int DISPLAY_WAITING_MAX = 8;

// The hand-out of pictures in display order. A reference is held back until the next reference
// (or the film's end) shows that no B-VOP comes before it; a layer with low_delay holds it only
// to the end of its frame.
struct DisplayOrder {
    Picture waiting[DISPLAY_WAITING_MAX];
    int32_t count = 0;
    Picture last;         // the picture handed out last
    bool handed = false;  // whether one was handed out since the start or the last jump
    bool held = false;    // reference_frame is a reference not yet handed out
    int32_t held_type = 0;
    bool delayed = false;     // references wait for the next one
    int32_t references = 0;   // references decoded since the start or the last jump
    int32_t surplus = 0;      // VOPs packed beyond one per frame, not yet met by a placeholder
    bool packed = false;      // some frame held more than one VOP
    bool closed_gov = false;  // the last group of VOP header said its B-VOPs need no earlier group
};

struct PartitionedMacroblock;  // decoder/data_partitioning.h
struct FieldMotion;            // decoder/interlaced.h

constexpr int32_t NEUTRAL_DC = 1024;
constexpr int32_t MODE_INTRA = 3;
constexpr int32_t MODE_NOT_CODED = -1;

// The VOL header fields are the layer's (VolHeader); the rest is the decoder's own.
struct DecoderState : VolHeader {
    // Geometry, from the picture size: the macroblock grid, and each plane's stride and rows.
    int32_t mb_width = 0, mb_height = 0, mb_count = 0;
    int32_t luma_stride = 0, luma_rows = 0;
    int32_t chroma_stride = 0, chroma_rows = 0;
    // Size the frame store was made for, and the size the caller asked for at OP_INIT (the
    // converter never writes a larger picture than that).
    int32_t store_width = 0, store_height = 0;
    int32_t init_width = 0, init_height = 0;

    // Frame store: one allocation holding both pictures, every store and a scratch area.
    uint8_t* plane_block = nullptr;
    // current_frame is decoded into; reference_frame is the newest reference (the one P-VOPs
    // predict from and B-VOPs' backward reference), past_frame the reference before it (B-VOPs'
    // forward reference).
    FramePlanes current_frame;
    FramePlanes reference_frame;
    FramePlanes past_frame;
    uint8_t* scratch = nullptr;  // 17 rows of luma_stride bytes for clamped prediction reads
    uint8_t* blend = nullptr;    // 32 rows of luma_stride bytes: a macroblock's second prediction

    BitReader reader;

    // VOP header.
    int32_t vop_coding_type = 0;
    int32_t vop_time_increment = 0;
    int32_t vop_coded = 0;
    int32_t vop_rounding_type = 0;
    int32_t intra_dc_vlc_thr = 0;
    int32_t vop_fcode_forward = 0;
    int32_t vop_fcode_backward = 0;
    int32_t vop_shape_coding_type = 0;
    int32_t top_field_first = 0;
    int32_t alternate_vertical_scan_flag = 0;
    int32_t quantizer = 0;
    uint32_t vop_number = 0;  // counts the VOPs decoded: the contents number of new macroblocks

    // Intra DC coding of the current macroblock: 1 with the intra DC size codes, 0 when the DC
    // is the first coefficient of the intra code table (from the intra_dc_vlc_thr threshold on).
    int32_t use_intra_dc_vlc = 1;

    // Data partitioning: what the first two partitions of a video packet said about each of its
    // macroblocks, mb_count records.
    PartitionedMacroblock* partitioned = nullptr;
    // Interlaced layers: the field vectors of the newest P-VOP's macroblocks, mb_count records.
    FieldMotion* field_store = nullptr;

    // The macroblock being decoded.
    int32_t mb_x = 0;
    int32_t mb_y = 0;
    int32_t mb_index = 0;
    // Number of the first macroblock of the current video packet (0 in a VOP without them).
    int32_t video_packet_start = 0;
    int32_t not_coded = 0;
    int32_t mcbpc = 0;
    int32_t mb_type = 0;
    int32_t cbpc = 0;
    int32_t ac_pred_flag = 0;
    // Bit i set: intra block i of the macroblock holds its DC alone, which put_intra_block writes
    // without reading the rest of the block.
    int32_t flat_intra_blocks = 0;
    int32_t cbpy = 0;
    int32_t dquant = 0;
    int32_t cbp = 0;
    // Interlaced layers: 1 when the macroblock's luminance blocks hold alternate lines (block 0
    // and 1 the top field, 2 and 3 the bottom one), and when it is predicted field by field.
    int32_t dct_type = 0;
    int32_t field_prediction = 0;
    // The reference field (0 top, 1 bottom) of the macroblock's top and bottom field, forward
    // and backward.
    int32_t field_select[2][2] = {};
    // B-VOP macroblocks: the vector predictors of this row (forward, backward; for the top field
    // or the whole macroblock, for the bottom field; horizontal, vertical), in the layer's vector
    // unit (quarter samples with quarter_sample, else half) of the frame.
    int32_t b_predictor[2][2][2] = {};

    // Coefficients of the macroblock's six blocks, raster order.
    alignas(32) int16_t block[6][64] = {};
    int32_t dc_scaler = 0;
    // 1 when the intra block's DC was predicted from the block above, 0 from the left one.
    int32_t pred_from_above = 0;
    // The neighbours (bits: 1 left, 2 above-left, 4 above) that serve for the intra
    // macroblock's DC/AC prediction.
    int32_t dc_neighbours = 0;

    OutputConverter converter = nullptr;
    int32_t output_mode = 0;     // the mode the converter was selected for
    int32_t postproc_level = 0;  // OP_SET_POSTPROC: 0 off, 1..100 filtered pictures in BT.601

    VopTimes times;
    DisplayOrder display;

    // Per-macroblock stores, with a border row 0 and border columns 0 and mb_width + 1.
    // mv_store holds, for component c (0 horizontal, 1 vertical) and luminance block b, the
    // vector of macroblock (mb_x, mb_y) at row mb_y + 1, column mb_x + 1, in the layer's vector
    // unit (quarter samples with quarter_sample, else half).
    // The eight cells of one macroblock lie side by side (cell c * 4 + b), so that a macroblock
    // writes its vectors into one stretch of memory.
    int32_t store_pitch = 0;  // mb_width + 2
    int32_t store_rows = 0;   // mb_height + 1
    int32_t* mv_store = nullptr;
    int32_t* mode_store = nullptr;

    int32_t* mv_cells(int r, int k) { return mv_store + (r * store_pitch + k) * 8; }
    int32_t& mv(int c, int b, int r, int k) { return mv_cells(r, k)[c * 4 + b]; }
    int32_t& mode(int r, int k) { return mode_store[r * store_pitch + k]; }
    const int32_t* mv_cells(int r, int k) const { return mv_store + (r * store_pitch + k) * 8; }
    int32_t mv(int c, int b, int r, int k) const { return mv_cells(r, k)[c * 4 + b]; }
    int32_t mode(int r, int k) const { return mode_store[r * store_pitch + k]; }
};

extern DecoderState decoder_state;
extern PredictionStore prediction_store;

// The state the macroblock layer works on: decoder_state, or on a packet thread that thread's
// own copy (decoder/packet_threads.h). constinit, so that a use reads the thread's pointer
// directly, with no initialisation call.
extern constinit thread_local DecoderState* macroblock_state [[gnu::tls_model("local-exec")]];

}  // namespace corvimo
