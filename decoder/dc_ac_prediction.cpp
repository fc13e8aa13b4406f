#include "decoder/dc_ac_prediction.h"

#include <array>
#include <bit>
#include <cstdlib>

#include "decoder/decoder_state.h"
#include "decoder/idct.h"
#include "decoder/macroblock.h"
#include "decoder/video_packet.h"

namespace corvimo {

IntraCells intra_cells(int i) {
    const DecoderState& s = *macroblock_state;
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

namespace {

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

// The macroblocks a block's prediction cells belong to: its own, or one of the three
// neighbours, each a bit of DecoderState::dc_neighbours when it may serve for prediction.
enum Owner : int32_t { OWN = 0, LEFT = 1, ABOVE_LEFT = 2, ABOVE = 4 };
constexpr int32_t ALL_NEIGHBOURS = LEFT | ABOVE_LEFT | ABOVE;

// The owners of block i's left (a), above-left (b) and above (c) cells.
struct Owners {
    Owner a, b, c;
};
constexpr Owners OWNERS[6] = {{LEFT, ABOVE_LEFT, ABOVE}, {OWN, ABOVE, ABOVE},
                              {LEFT, LEFT, OWN},         {OWN, OWN, OWN},
                              {LEFT, ABOVE_LEFT, ABOVE}, {LEFT, ABOVE_LEFT, ABOVE}};

// Whether the neighbour dx, dy away (its mode_store cell at `at`) may serve for prediction: an
// intra macroblock of the same video packet. A macroblock of an earlier packet may still be
// decoded on another thread, so its mode is read only once the packet test has passed.
bool available(const DecoderState& s, int at, int dx, int dy) {
    return !in_earlier_packet(dx, dy) && is_intra(s.mode_store[at]);
}

// The neighbours that may serve for the current macroblock's prediction.
int32_t usable_neighbours(const DecoderState& s) {
    const int x = s.mb_x, y = s.mb_y, pitch = s.store_pitch;
    int32_t usable = 0;
    if (available(s, y * pitch + x, -1, -1)) usable |= ABOVE_LEFT;
    if (available(s, (y + 1) * pitch + x, -1, 0)) usable |= LEFT;
    if (available(s, y * pitch + x + 1, 0, -1)) usable |= ABOVE;
    return usable;
}

bool usable(const DecoderState& s, Owner owner) { return (s.dc_neighbours & owner) == owner; }

constexpr int32_t dc_scaler_of(bool chroma, int32_t q) {
    if (!chroma)
        return q >= 1 && q <= 4    ? 8
               : q >= 5 && q <= 8  ? 2 * q
               : q >= 9 && q <= 24 ? q + 8
                                   : 2 * q - 16;
    return q >= 1 && q <= 4 ? 8 : q >= 5 && q <= 24 ? (q + 13) / 2 : q - 6;
}

// The scalers of quantisers 0..31, luminance then chrominance.
constexpr auto DC_SCALERS = [] {
    std::array<std::array<int32_t, 32>, 2> t{};
    for (int32_t q = 0; q < 32; ++q) t[0][size_t(q)] = dc_scaler_of(false, q);
    for (int32_t q = 0; q < 32; ++q) t[1][size_t(q)] = dc_scaler_of(true, q);
    return t;
}();

}  // namespace

int set_dc_scaler(int block_index) {
    const int32_t q = macroblock_state->quantizer;
    const bool chroma = block_index >= 4;
    const int32_t scaler =
        uint32_t(q) < 32 ? DC_SCALERS[chroma][size_t(q)] : dc_scaler_of(chroma, q);
    macroblock_state->dc_scaler = scaler;
    return scaler;
}

namespace {

// The sizes are random from block to block, so the codes are told apart by one lookup rather
// than by branches: by the zeros a code begins with and the bit after its first one. Below the
// value's bits stand a sentinel 1 and a 0, so that every value, 0 too (which begins no code),
// has a one and a bit after it. Each entry packs size | length << 8; v holds `bits` bits.
struct DcSizeCodes {
    std::array<int16_t, 26> entry;
    constexpr void set(int zeros, int bit, int size, int length) {
        entry[size_t(2 * zeros + bit)] = int16_t(size | length << 8);
    }
    constexpr DcSize operator()(uint32_t v, int bits) const {
        const uint32_t w = v << 2 | 2;
        const int zeros = std::countl_zero(w) - (30 - bits);
        const int16_t packed = entry[size_t(2 * zeros + int((w >> (bits - zeros)) & 1))];
        return {packed & 0xFF, packed >> 8};
    }
};

// Luminance: 11 is 1, 10 is 2, 011 is 0, 010 is 3, 001 is 4, then as many zeros as the size less
// two (11 bits at most).
constexpr DcSizeCodes LUMA_DC_SIZES = [] {
    DcSizeCodes t{};
    t.set(0, 1, 1, 2), t.set(0, 0, 2, 2), t.set(1, 1, 0, 3), t.set(1, 0, 3, 3);
    t.set(2, 1, 4, 3), t.set(2, 0, 4, 3);
    for (int zeros = 3; zeros <= 10; ++zeros)
        for (int bit = 0; bit < 2; ++bit) t.set(zeros, bit, zeros + 2, zeros + 1);
    return t;  // 11 zeros: not a size code
}();

// Chrominance: 11 is 0, 10 is 1, 01 is 2, then as many zeros as the size less one (12 bits at
// most); the value 0 reads as 00, size 3.
constexpr DcSizeCodes CHROMA_DC_SIZES = [] {
    DcSizeCodes t{};
    t.set(0, 1, 0, 2), t.set(0, 0, 1, 2), t.set(1, 1, 2, 2), t.set(1, 0, 2, 2);
    for (int zeros = 2; zeros <= 11; ++zeros)
        for (int bit = 0; bit < 2; ++bit) t.set(zeros, bit, zeros + 1, zeros + 1);
    t.set(12, 0, 3, 2);
    return t;
}();

// The bits that the size code, the differential and its marker bit take together, by the
// next `bits` bits.
template <size_t N>
constexpr std::array<uint8_t, N> dc_read_lengths(const DcSizeCodes& codes, int bits) {
    std::array<uint8_t, N> t{};
    for (uint32_t v = 0; v < N; ++v) {
        const DcSize d = codes(v, bits);
        t[v] = uint8_t(d.length + d.size + (d.size > 8));
    }
    return t;
}
constexpr auto LUMA_DC_READ_LENGTHS = dc_read_lengths<2048>(LUMA_DC_SIZES, 11);
constexpr auto CHROMA_DC_READ_LENGTHS = dc_read_lengths<4096>(CHROMA_DC_SIZES, 12);

}  // namespace

DcSize dc_size_luma(uint32_t v) { return LUMA_DC_SIZES(v, 11); }
DcSize dc_size_chroma(uint32_t v) { return CHROMA_DC_SIZES(v, 12); }
int dc_read_length_luma(uint32_t v) { return LUMA_DC_READ_LENGTHS[v & 2047]; }
int dc_read_length_chroma(uint32_t v) { return CHROMA_DC_READ_LENGTHS[v & 4095]; }

int decode_dc_size_luma() {
    BitReader& r = macroblock_state->reader;
    const DcSize d = dc_size_luma(r.peek(11));
    r.skip(d.length);
    return d.size;
}

int decode_dc_size_chroma() {
    BitReader& r = macroblock_state->reader;
    const DcSize d = dc_size_chroma(r.peek(12));
    r.skip(d.length);
    return d.size;
}

int dc_differential(int v, int size) {
    // A value whose top bit is clear is negative; without a branch, which the signs would
    // mispredict. Size 0 gives 0.
    const int top = ((v << 1) >> size) & 1;
    return v - (((1 << size) - 1) & (top - 1));
}

int decode_dc_differential(int size) {
    return dc_differential(int(macroblock_state->reader.read(size)), size);
}

void set_intra_dc_vlc() {
    // Below this quantiser the DC has its own size codes; 32 always, 0 never.
    static constexpr int32_t THRESHOLD[8] = {32, 13, 15, 17, 19, 21, 23, 0};
    DecoderState& s = *macroblock_state;
    s.use_intra_dc_vlc = s.quantizer < THRESHOLD[s.intra_dc_vlc_thr & 7];
}

int32_t choose_dc_prediction(int block_index, const IntraCells& cell) {
    DecoderState& s = *macroblock_state;
    // In an I-VOP every neighbour is intra; only an earlier video packet can make one unusable.
    // A neighbour that may not serve counts as neutral; its cells are neither read nor changed.
    if (block_index == 0)
        s.dc_neighbours = s.vop_coding_type != 0 || s.video_packet_start > 0 ? usable_neighbours(s)
                                                                             : ALL_NEIGHBOURS;
    int32_t a, b, c;
    if (s.dc_neighbours == ALL_NEIGHBOURS) [[likely]] {  // no test for each cell
        a = cell.dc[-1], b = cell.dc[-cell.pitch - 1], c = cell.dc[-cell.pitch];
    } else {
        const Owners& o = OWNERS[block_index];
        a = usable(s, o.a) ? cell.dc[-1] : NEUTRAL_DC;
        b = usable(s, o.b) ? cell.dc[-cell.pitch - 1] : NEUTRAL_DC;
        c = usable(s, o.c) ? cell.dc[-cell.pitch] : NEUTRAL_DC;
    }
    const bool above = std::abs(b - a) < std::abs(b - c);
    s.pred_from_above = above;
    const int32_t prediction = a + ((c - a) & -int32_t(above));  // a select, not a branch
    const int32_t scaler = s.dc_scaler;
    return prediction > 0 ? divide(prediction + (scaler >> 1), scaler)
                          : divide(prediction - (scaler >> 1), scaler);
}

void reconstruct_dc(const IntraCells& cell, int16_t* coefficients, int32_t prediction) {
    int16_t qf = int16_t(uint32_t(coefficients[0] + prediction));
    int16_t f = int16_t(uint32_t(qf) * uint32_t(macroblock_state->dc_scaler));
    coefficients[0] = f;
    *cell.dc = f;
}

namespace {

// Where a layout keeps a block's first row (raster 1 .. 7) and first column (8, 16, .., 56).
struct FirstLines {
    std::array<uint8_t, 7> row, column;
};
constexpr FirstLines first_lines(bool paired) {
    FirstLines l{};
    for (int k = 1; k < 8; ++k) {
        l.row[size_t(k - 1)] = uint8_t(paired ? paired_index(k) : k);
        l.column[size_t(k - 1)] = uint8_t(paired ? paired_index(8 * k) : 8 * k);
    }
    return l;
}
constexpr FirstLines RASTER_LINES = first_lines(false), PAIRED_LINES = first_lines(true);

// predict_ac for a block in the layout whose first lines are `lines`.
template <const FirstLines& lines>
void predict_ac_in(int block_index, const IntraCells& cell, int16_t* coefficients) {
    const DecoderState& s = *macroblock_state;
    const int32_t q = s.quantizer;
    if (s.ac_pred_flag) {
        // The direction is random from block to block: the neighbour and the line are selected,
        // not branched to.
        static constexpr AcEntry NEUTRAL{};
        const bool above = s.pred_from_above;
        const Owners& o = OWNERS[block_index];
        const AcEntry* neighbour = above ? &cell.ac_row[-cell.pitch] : &cell.ac_col[-1];
        const bool serves = s.dc_neighbours == ALL_NEIGHBOURS || usable(s, above ? o.c : o.a);
        const AcEntry& from = serves ? *neighbour : NEUTRAL;
        const uint8_t* line = above ? lines.row.data() : lines.column.data();
        if (from.quantizer == q || from.quantizer <= 0) {  // nothing to rescale
            for (int k = 0; k < 7; ++k)
                coefficients[line[k]] = int16_t(uint32_t(coefficients[line[k]] + from.v[k]));
        } else {
            for (int k = 0; k < 7; ++k) {
                const int32_t v = rescale_ac(from.v[k], from.quantizer, q);
                coefficients[line[k]] = int16_t(uint32_t(coefficients[line[k]] + v));
            }
        }
    }
    // The block's own first row and column, for the blocks after it.
    for (size_t k = 0; k < 7; ++k) cell.ac_row->v[k] = coefficients[lines.row[k]];
    for (size_t k = 0; k < 7; ++k) cell.ac_col->v[k] = coefficients[lines.column[k]];
    cell.ac_row->quantizer = cell.ac_col->quantizer = int16_t(q);
}

}  // namespace

void record_empty_lines(const IntraCells& cell) {
    // Field by field: a copy of one entry into the other would load it while its stores are
    // still on their way.
    for (AcEntry* entry : {cell.ac_row, cell.ac_col}) {
        for (int16_t& v : entry->v) v = 0;
        entry->quantizer = int16_t(macroblock_state->quantizer);
    }
}

void predict_ac(int block_index, const IntraCells& cell, int16_t* coefficients, bool paired) {
    if (paired)
        predict_ac_in<PAIRED_LINES>(block_index, cell, coefficients);
    else
        predict_ac_in<RASTER_LINES>(block_index, cell, coefficients);
}

}  // namespace corvimo
