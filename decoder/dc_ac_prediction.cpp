#include "decoder/dc_ac_prediction.h"

#include <array>
#include <bit>
#include <cstdlib>

#include "decoder/decoder_state.h"
#include "decoder/macroblock.h"
#include "decoder/video_packet.h"

namespace corvimo {

namespace {

struct Cell {
    int32_t* dc;      // the block's DC cell in its grid
    int32_t pitch;    // cells per grid row
    AcEntry* ac_col;  // the block's first-column entry
    AcEntry* ac_row;  // the block's first-row entry
};

// The prediction cell of block i of the current macroblock.
inline Cell cell_of(int i) {
    const DecoderState& s = decoder_state;
    PredictionStore& p = prediction_store;
    if (i < 4) {
        int bx = 2 * s.mb_x + (i & 1), by = 2 * s.mb_y + ((i >> 1) & 1);
        int at = (by + 1) * p.luma_pitch + bx + 1;
        return {p.dc_luma + at, p.luma_pitch, p.ac_col_luma + at, p.ac_row_luma + at};
    }
    int c = i - 4;
    int at = (s.mb_y + 1) * p.chroma_pitch + s.mb_x + 1;
    return {p.dc_chroma[c] + at, p.chroma_pitch, p.ac_col_chroma[c] + at, p.ac_row_chroma[c] + at};
}

// n / d, truncated toward zero like the division, by one multiplication with a rounded-up
// reciprocal for the divisors and dividends that DC prediction meets (0 < d < 64, |n| < 2^16):
// there the reciprocal's error stays below one part in 2^26 and the quotient is exact.
constexpr auto DC_RECIPROCALS = [] {
    std::array<uint64_t, 64> r{};
    for (uint64_t d = 1; d < 64; ++d) r[d] = (uint64_t(1) << 32) / d + 1;
    return r;
}();

int32_t divide(int32_t n, int32_t d) {
    const uint32_t magnitude = n < 0 ? 0u - uint32_t(n) : uint32_t(n);
    if (d <= 0 || d >= 64 || magnitude >= 65536) return n / d;
    const int32_t q = int32_t((magnitude * DC_RECIPROCALS[size_t(d)]) >> 32);
    return n < 0 ? -q : q;
}

// A neighbour's quantised AC value v at its quantiser from, for a block at quantiser to:
// v * from / to rounded to the nearest integer, halves away from zero. A neutral entry (from 0)
// holds zeros.
int32_t rescale_ac(int32_t v, int32_t from, int32_t to) {
    if (from == to || from <= 0 || to <= 0) return v;
    const int32_t n = v * from;
    const int32_t magnitude = ((n < 0 ? -n : n) + (to >> 1)) / to;
    return n < 0 ? -magnitude : magnitude;
}

// Whether the neighbour dx, dy away (its mode_store cell given) may serve for prediction: an
// intra macroblock of the same video packet.
bool available(int mode, int dx, int dy) { return is_intra(mode) && !in_earlier_packet(dx, dy); }

void neutral_dc(int32_t* grid, int pitch, int row, int col) {
    grid[row * pitch + col] = NEUTRAL_DC;
}
void clear_ac(AcEntry* grid, int pitch, int row, int col) { grid[row * pitch + col] = AcEntry{}; }

}  // namespace

int set_dc_scaler(int block_index) {
    int q = decoder_state.quantizer;
    int scaler;
    if (block_index < 4) {
        scaler = q >= 1 && q <= 4    ? 8
                 : q >= 5 && q <= 8  ? 2 * q
                 : q >= 9 && q <= 24 ? q + 8
                                     : 2 * q - 16;
    } else {
        scaler = q >= 1 && q <= 4 ? 8 : q >= 5 && q <= 24 ? (q + 13) / 2 : q - 6;
    }
    decoder_state.dc_scaler = scaler;
    return scaler;
}

int decode_dc_size_luma() {
    BitReader& r = decoder_state.reader;
    uint32_t v = r.peek(11);
    if (v == 0) return 0;  // not a size code
    int zeros = std::countl_zero(v) - 21;
    if (zeros >= 3) {
        r.skip(zeros + 1);
        return zeros + 2;
    }
    if (zeros == 2) {
        r.skip(3);
        return 4;
    }
    if (zeros == 1) {
        r.skip(3);
        return (v >> 8) == 2 ? 3 : 0;  // 010 is 3, 011 is 0
    }
    r.skip(2);
    return (v >> 9) == 2 ? 2 : 1;  // 10 is 2, 11 is 1
}

int decode_dc_size_chroma() {
    BitReader& r = decoder_state.reader;
    uint32_t v = r.peek(12);
    int zeros = v ? std::countl_zero(v) - 20 : 12;
    if (zeros >= 2 && zeros <= 11) {
        r.skip(zeros + 1);
        return zeros + 1;
    }
    return 3 - int(r.read(2));
}

int decode_dc_differential(int size) {
    int v = int(decoder_state.reader.read(size));
    return (v >> (size - 1)) & 1 ? v : v - ((1 << size) - 1);
}

void reset_unavailable_neighbours() {
    const DecoderState& s = decoder_state;
    PredictionStore& p = prediction_store;
    const int x = s.mb_x, y = s.mb_y;
    const int lp = p.luma_pitch, cp = p.chroma_pitch;
    if (!available(s.mode_store[y * s.store_pitch + x], -1, -1)) {  // above-left
        neutral_dc(p.dc_luma, lp, 2 * y, 2 * x);
        for (int c = 0; c < 2; ++c) neutral_dc(p.dc_chroma[c], cp, y, x);
    }
    if (!available(s.mode_store[(y + 1) * s.store_pitch + x], -1, 0)) {  // left
        for (int row = 2 * y + 1; row <= 2 * y + 2; ++row) {
            neutral_dc(p.dc_luma, lp, row, 2 * x);
            clear_ac(p.ac_col_luma, lp, row, 2 * x);
        }
        for (int c = 0; c < 2; ++c) {
            neutral_dc(p.dc_chroma[c], cp, y + 1, x);
            clear_ac(p.ac_col_chroma[c], cp, y + 1, x);
        }
    }
    if (!available(s.mode_store[y * s.store_pitch + x + 1], 0, -1)) {  // above
        for (int col = 2 * x + 1; col <= 2 * x + 2; ++col) {
            neutral_dc(p.dc_luma, lp, 2 * y, col);
            clear_ac(p.ac_row_luma, lp, 2 * y, col);
        }
        for (int c = 0; c < 2; ++c) {
            neutral_dc(p.dc_chroma[c], cp, y, x + 1);
            clear_ac(p.ac_row_chroma[c], cp, y, x + 1);
        }
    }
}

void set_intra_dc_vlc() {
    // Below this quantiser the DC has its own size codes; 32 always, 0 never.
    static constexpr int32_t THRESHOLD[8] = {32, 13, 15, 17, 19, 21, 23, 0};
    DecoderState& s = decoder_state;
    s.use_intra_dc_vlc = s.quantizer < THRESHOLD[s.intra_dc_vlc_thr & 7];
}

int32_t choose_dc_prediction(int block_index) {
    DecoderState& s = decoder_state;
    // In an I-VOP every neighbour is intra; only an earlier video packet can make one unusable.
    // The reset changes only the neighbours' cells, so once before block 0 does for all six.
    if (block_index == 0 && (s.vop_coding_type != 0 || s.video_packet_start > 0))
        reset_unavailable_neighbours();
    Cell cell = cell_of(block_index);
    int32_t a = cell.dc[-1];
    int32_t b = cell.dc[-cell.pitch - 1];
    int32_t c = cell.dc[-cell.pitch];
    int32_t prediction;
    if (std::abs(b - a) < std::abs(b - c)) {
        prediction = c;
        prediction_store.pred_from_above = 1;
    } else {
        prediction = a;
        prediction_store.pred_from_above = 0;
    }
    int32_t scaler = s.dc_scaler;
    return prediction > 0 ? divide(prediction + (scaler >> 1), scaler)
                          : divide(prediction - (scaler >> 1), scaler);
}

void reconstruct_dc(int block_index, int16_t* coefficients, int32_t prediction) {
    int16_t qf = int16_t(uint32_t(coefficients[0] + prediction));
    int16_t f = int16_t(uint32_t(qf) * uint32_t(decoder_state.dc_scaler));
    coefficients[0] = f;
    *cell_of(block_index).dc = f;
}

namespace {

// predict_ac for a block whose first row's elements lie row_step apart, and its first column's
// column_step apart.
template <int row_step, int column_step>
void predict_ac_steps(int block_index, int16_t* coefficients) {
    Cell cell = cell_of(block_index);
    const int32_t q = decoder_state.quantizer;
    if (decoder_state.ac_pred_flag) {
        const bool above = prediction_store.pred_from_above;
        const AcEntry& from = above ? cell.ac_row[-cell.pitch] : cell.ac_col[-1];
        const int step = above ? row_step : column_step;
        for (int k = 1; k < 8; ++k) {
            const int32_t v = rescale_ac(from.v[k - 1], from.quantizer, q);
            coefficients[step * k] = int16_t(uint32_t(coefficients[step * k] + v));
        }
    }
    for (int k = 1; k < 8; ++k) {
        cell.ac_row->v[k - 1] = coefficients[row_step * k];
        cell.ac_col->v[k - 1] = coefficients[column_step * k];
    }
    cell.ac_row->quantizer = cell.ac_col->quantizer = q;
}

}  // namespace

void predict_ac(int block_index, int16_t* coefficients, bool transposed) {
    if (transposed)
        predict_ac_steps<8, 1>(block_index, coefficients);
    else
        predict_ac_steps<1, 8>(block_index, coefficients);
}

}  // namespace corvimo
