#include "decoder/blocks.h"

#include <array>
#include <cstring>

#include "decoder/coefficients.h"
#include "decoder/dc_ac_prediction.h"
#include "decoder/decoder_state.h"
#include "decoder/idct.h"

namespace corvimo {

namespace {

// Top-left pixel of block i of macroblock (mb_x, mb_y) in current_frame, and its stride.
uint8_t* block_origin(int i, int mb_x, int mb_y, int& stride) {
    const DecoderState& s = *macroblock_state;
    if (i < 4) {
        // A field DCT's blocks 0 and 1 hold the macroblock's even lines, 2 and 3 its odd ones.
        const int lower = (i >> 1) & 1;
        stride = s.luma_stride << s.dct_type;
        return s.current_frame.y + 16 * mb_y * s.luma_stride +
               (s.dct_type ? lower : 8 * lower) * s.luma_stride + 16 * mb_x + 8 * (i & 1);
    }
    stride = s.chroma_stride;
    uint8_t* plane = i == 4 ? s.current_frame.cb : s.current_frame.cr;
    return plane + 8 * mb_y * stride + 8 * mb_x;
}

// Zeroes the 64 coefficients of a block (16-byte aligned) with eight vector stores; a memset of
// 128 bytes becomes a string instruction whose start-up costs more than the stores.
void clear_block(int16_t* coefficients) {
    using Lanes = int16_t __attribute__((vector_size(16)));
    Lanes* lanes = reinterpret_cast<Lanes*>(coefficients);
    // Written out: as a loop the compiler turns it back into the memset.
    lanes[0] = lanes[1] = lanes[2] = lanes[3] = Lanes{};
    lanes[4] = lanes[5] = lanes[6] = lanes[7] = Lanes{};
}

// A block's events consume at most 65 codes (64 coefficients and a run past the end), each no
// longer than the longest escape (30 bits); a window loaded that far in still lies inside the
// frame when this many bytes follow the block's start.
constexpr std::ptrdiff_t INNER_MARGIN = (65 * 30 + 7) / 8 + 8;

// Runs the events of one block into coefficients along scan from position first, through window
// w; each level goes through the store. A run past the block's end, or an invalid code, ends the
// block. Most events are short: one look at the next 12 bits takes one or two of them with their
// signs (TcoefPair). Longer codes, escapes, invalid codes and a pair that would run past the
// block's end take one event at a time through TcoefEntry, an ordinary code's level as a
// magnitude (1 or more) and a sign bit. store.level makes the coefficient of an ordinary code's
// signed level; an escape's level, which may be anything 12 bits hold, goes through store(level).
template <bool Intra, typename Window, typename Store>
[[gnu::always_inline]] inline void run_events(Window& w, int16_t* coefficients, const uint8_t* scan,
                                              std::ptrdiff_t position, Store store) {
    const auto& pairs = Intra ? TCOEF_INTRA_PAIRS : TCOEF_INTER_PAIRS;
    const auto& shifts = Intra ? TCOEF_INTRA_PAIR_SHIFTS : TCOEF_INTER_PAIR_SHIFTS;
    const auto& table = Intra ? TCOEF_INTRA_TABLE : TCOEF_INTER_TABLE;
    for (;;) {
        w.refill();
        const uint64_t bits = w.next();
        const TcoefPair p = pairs[bits >> 52];
        const int shift = shifts[bits >> 52];
        const std::ptrdiff_t first = position + p.step1(), second = first + p.step2();
        if (shift != 0 && second <= 64) [[likely]] {
            w.skip(shift);
            coefficients[scan[first - 1]] = store.level(p.level1());
            coefficients[scan[second - 1]] = store.level(p.level2());
            position = second;
            if (p.last()) break;
            continue;
        }
        const TcoefEntry& e = table[bits >> 52];
        if (e.level != 0) {
            const bool negative = int64_t(bits << e.length()) < 0;
            w.skip(e.length(), 1);  // the code, then its sign bit
            position += e.run + 1;
            if (position > 64) break;
            coefficients[scan[position - 1]] = store.level(negative ? -e.level : e.level);
            if (e.last) break;
            continue;
        }
        if (e.shift == 0) break;  // invalid code: nothing stored
        const TcoefEvent event = tcoef_detail::take_escape<Intra>(w);
        if (event.run < 0) break;  // invalid escape: nothing stored
        position += event.run;
        if (position > 63) break;
        coefficients[scan[position]] = store(event.level);
        ++position;
        if (event.last) break;
    }
}

// The events of one block from the decoder's reader. Far from the frame's end they are read
// through a window without bounds, which the compiler keeps in registers across the coefficient
// stores; within the last INNER_MARGIN bytes through the bounded BitWindow. The position goes
// back to the reader at the end.
template <bool Intra, typename Store>
[[gnu::always_inline]] inline void decode_events(int16_t* coefficients, const uint8_t* scan,
                                                 int position, Store store) {
    BitReader& r = macroblock_state->reader;
    if (r.end - r.byte_pointer >= INNER_MARGIN) [[likely]] {
        InnerWindow w(r);
        run_events<Intra>(w, coefficients, scan, position, store);
        r = w.reader(r.end);
    } else {
        BitWindow w(r);
        run_events<Intra>(w, coefficients, scan, position, store);
        r = w.reader();
    }
}

// The levels as they are.
struct StoreLevel {
    int16_t operator()(int32_t level) const { return int16_t(level); }
    int16_t level(int32_t l) const { return int16_t(l); }
};

// An intra block's events, out of line: inlined into the block's DC and AC prediction, the loop
// would lose the registers it keeps its window in.
[[gnu::noinline]] void decode_intra_events(int16_t* coefficients, const uint8_t* scan,
                                           int position) {
    decode_events<true>(coefficients, scan, position, StoreLevel{});
}

// The levels dequantised by the H.263 method at quantiser q.
struct StoreDequantized {
    explicit StoreDequantized(int32_t quantizer)
        : q(quantizer), twice_q(2u * uint32_t(q)), add(uint32_t((q & 1) ? q : q - 1)) {}
    int32_t q;
    uint32_t twice_q, add;
    int16_t operator()(int32_t level) const { return dequantize(level, q); }
    // dequantize(l, q) for l other than 0.
    int16_t level(int32_t l) const {
        const uint32_t sign = uint32_t(l >> 31);
        return int16_t(twice_q * uint32_t(l) + ((add ^ sign) - sign));
    }
};

// A scan order for a block in the paired layout.
constexpr std::array<uint8_t, 64> paired_scan(const uint8_t (&scan)[64]) {
    std::array<uint8_t, 64> t{};
    for (int i = 0; i < 64; ++i) t[size_t(i)] = uint8_t(paired_index(scan[i]));
    return t;
}

constexpr std::array<uint8_t, 64> plain_scan(const uint8_t (&scan)[64]) {
    std::array<uint8_t, 64> t{};
    for (int i = 0; i < 64; ++i) t[size_t(i)] = scan[i];
    return t;
}

// The three scans, for blocks in raster order (SCANS[0]) and in the paired layout (SCANS[1]).
enum Scan { ZIGZAG, ALTERNATE_HORIZONTAL, ALTERNATE_VERTICAL };
constexpr std::array<uint8_t, 64> SCANS[2][3] = {
    {plain_scan(ZIGZAG_SCAN), plain_scan(ALT_HORIZONTAL_SCAN), plain_scan(ALT_VERTICAL_SCAN)},
    {paired_scan(ZIGZAG_SCAN), paired_scan(ALT_HORIZONTAL_SCAN), paired_scan(ALT_VERTICAL_SCAN)},
};

}  // namespace

int32_t read_intra_dc_differential(int block_index) {
    BitReader& r = macroblock_state->reader;
    // The size code, the differential and its marker bit take at most 25 bits: with eight bytes
    // left, they come from one look at them and one skip, which the reader's own skips would
    // not clamp.
    if (r.end - r.byte_pointer >= 8) [[likely]] {
        const uint64_t bits = InnerWindow::load(r.byte_pointer) << r.bit_offset;
        const bool luma = block_index < 4;
        const uint32_t luma_bits = uint32_t(bits >> 53), chroma_bits = uint32_t(bits >> 52);
        const DcSize d = luma ? dc_size_luma(luma_bits) : dc_size_chroma(chroma_bits);
        // Size 0 takes no bits and gives 0; the shift in two steps keeps it defined there.
        const int v = int(((bits << d.length) >> 1) >> (63 - d.size));
        const int32_t total = r.bit_offset + (luma ? dc_read_length_luma(luma_bits)
                                                   : dc_read_length_chroma(chroma_bits));
        r.byte_pointer += total >> 3;  // at most four of the eight bytes
        r.bit_offset = total & 7;
        return dc_differential(v, d.size);
    }
    int size = block_index < 4 ? decode_dc_size_luma() : decode_dc_size_chroma();
    int differential = size > 0 ? decode_dc_differential(size) : 0;
    if (size > 8) r.skip(1);  // marker bit
    return differential;
}

int decode_intra_block(int block_index, int coded) {
    const int32_t differential =
        macroblock_state->use_intra_dc_vlc ? read_intra_dc_differential(block_index) : 0;
    return decode_intra_block_after_dc(block_index, coded, differential);
}

int decode_intra_block_after_dc(int block_index, int coded, int32_t differential) {
    DecoderState& s = *macroblock_state;
    int16_t* coefficients = s.block[block_index];
    set_dc_scaler(block_index);
    const IntraCells cells = intra_cells(block_index);
    const int32_t dc_prediction = choose_dc_prediction(block_index, cells);
    // A block of H.263 quantisation without coefficients of its own or predicted ones holds its
    // DC alone (MPEG quantisation's mismatch control may add a term): only the DC is stored, and
    // put_intra_block writes the flat block.
    const int32_t bit = 1 << block_index;
    if (!coded && !s.ac_pred_flag && !s.quant_type) {
        coefficients[0] = int16_t(s.use_intra_dc_vlc ? differential : 0);
        reconstruct_dc(cells, coefficients, dc_prediction);
        record_empty_lines(cells);
        s.flat_intra_blocks |= bit;
        return 1;
    }
    s.flat_intra_blocks &= ~bit;
    clear_block(coefficients);
    // The DC differential came with its own size codes, or is the first coefficient of the
    // events.
    if (s.use_intra_dc_vlc) coefficients[0] = int16_t(differential);
    // With H.263 quantisation the block is decoded in the paired layout, as the transform takes
    // it.
    const bool paired = !s.quant_type;
    if (coded) {
        const int scan = s.alternate_vertical_scan_flag ? ALTERNATE_VERTICAL
                         : !s.ac_pred_flag              ? ZIGZAG
                         : s.pred_from_above            ? ALTERNATE_HORIZONTAL
                                                        : ALTERNATE_VERTICAL;
        decode_intra_events(coefficients, SCANS[paired][scan].data(), s.use_intra_dc_vlc ? 1 : 0);
    }
    reconstruct_dc(cells, coefficients, dc_prediction);
    predict_ac(block_index, cells, coefficients, paired);
    // H.263 inverse quantisation comes with the transform (put_intra_block).
    if (s.quant_type) kernels.dequantize_weighted(coefficients, s.intra_quant_mat, s.quantizer, 1);
    return 1;
}

int decode_inter_block(int block_index, int coded) {
    DecoderState& s = *macroblock_state;
    int16_t* coefficients = s.block[block_index];
    clear_block(coefficients);
    const int32_t q = s.quantizer;
    const bool alternate = s.alternate_vertical_scan_flag;
    if (coded && s.quant_type) {  // the levels: add_inter_block dequantises the whole block
        decode_events<false>(coefficients, alternate ? ALT_VERTICAL_SCAN : ZIGZAG_SCAN, 0,
                             StoreLevel{});
        return 1;
    }
    // H.263 dequantisation goes coefficient by coefficient, so the block can be decoded into the
    // paired layout the transform's first pass takes.
    if (coded)
        decode_events<false>(coefficients, SCANS[1][alternate ? ALTERNATE_VERTICAL : ZIGZAG].data(),
                             0, StoreDequantized{q});
    return 1;
}

void put_intra_block(int block_index, int mb_x, int mb_y) {
    int stride;
    uint8_t* dst = block_origin(block_index, mb_x, mb_y, stride);
    DecoderState& s = *macroblock_state;
    if ((s.flat_intra_blocks >> block_index) & 1) {
        const int16_t value = idct_flat_value(s.block[block_index][0]);
        uint64_t row = 0x0101010101010101u * uint8_t(value < 0 ? 0 : value > 255 ? 255 : value);
        for (int r = 0; r < 8; ++r) std::memcpy(dst + ptrdiff_t(r) * stride, &row, 8);
        return;
    }
    if (s.quant_type)
        kernels.idct_put[0](s.block[block_index], dst, stride);
    else
        kernels.dequantize_idct_put(s.block[block_index], dst, stride, s.quantizer);
}

// A block of a layer with H.263 quantisation was decoded paired and dequantised; one with
// MPEG quantisation holds its levels, which are dequantised in the same step as the transform.
void add_inter_block(int block_index, int mb_x, int mb_y) {
    DecoderState& s = *macroblock_state;
    int stride;
    uint8_t* dst = block_origin(block_index, mb_x, mb_y, stride);
    if (s.quant_type)
        kernels.dequantize_idct_add(s.block[block_index], dst, stride, s.nonintra_quant_mat,
                                    s.quantizer);
    else
        kernels.idct_add[1](s.block[block_index], dst, stride);
}

}  // namespace corvimo
