#include "decoder/macroblock.h"

#include <algorithm>
#include <cstdint>

#include "decoder/blocks.h"
#include "decoder/dc_ac_prediction.h"
#include "decoder/decoder_state.h"
#include "decoder/interlaced.h"
#include "decoder/motion_compensation.h"
#include "decoder/vlc_tables.h"

namespace corvimo {

void clear_vectors() {
    DecoderState& s = *macroblock_state;
    int32_t* cells = s.mv_cells(s.mb_y + 1, s.mb_x + 1);
    for (int i = 0; i < 8; ++i) cells[i] = 0;
}

void note_quantizer() {
    DecoderState& s = *macroblock_state;
    s.current_frame.quantizers[s.mb_y * s.mb_width + s.mb_x] = uint8_t(s.quantizer);
}

void note_new_contents() {
    DecoderState& s = *macroblock_state;
    s.current_frame.contents[s.mb_y * s.mb_width + s.mb_x] = s.vop_number;
}

void advance_macroblock() {
    note_quantizer();
    DecoderState& s = *macroblock_state;
    if (s.mb_x < s.mb_width - 1) {
        ++s.mb_x;
    } else {
        s.mb_x = 0;
        ++s.mb_y;
    }
}

namespace {

// The codes of a macroblock's header, taken from a window that holds them all: the longest
// header before the vectors (not_coded, mcbpc, ac_pred_flag, cbpy, dquant) is 19 bits, and a
// window holds at least 57 when it is made.

int take_mcbpc(BitWindow& w, int vop_coding_type) {
    const uint32_t a = uint32_t(w.next() >> 55);
    if (a == 1) {
        w.skip(9);
        return MCBPC_STUFFING;
    }
    if (a >= 256) {
        w.skip(1);
        return vop_coding_type == 0 ? MB_TYPE_INTRA : MB_TYPE_INTER;
    }
    const VlcEntry& e = vop_coding_type == 0 ? MCBPC_I_TABLE[a >> 3] : MCBPC_P_TABLE[a];
    if (e.value < 0) return -1;
    w.skip(e.length);
    return e.value;
}

int take_cbpy(BitWindow& w, int mb_type) {
    const uint32_t a = uint32_t(w.next() >> 58);
    int v;
    if (a >= 48) {
        w.skip(2);
        v = 15;
    } else {
        const VlcEntry& e = CBPY_TABLE[a];
        if (e.value < 0) return -1;
        w.skip(e.length);
        v = e.value;
    }
    return is_intra(mb_type) ? v : 15 - v;
}

void take_dquant(BitWindow& w, DecoderState& s) {
    s.dquant = int32_t(w.take(2));
    s.quantizer += DQUANT_TABLE[s.dquant];
    if (s.quantizer > 31)
        s.quantizer = 31;
    else if (s.quantizer < 1)
        s.quantizer = 1;
}

}  // namespace

void skip_macroblocks(int n) {
    DecoderState& s = *macroblock_state;
    // A row's share at a time: the vector and mode stores have border columns between rows.
    while (n > 0) {
        const int k = std::min(n, s.mb_width - s.mb_x);
        int32_t* cells = s.mv_cells(s.mb_y + 1, s.mb_x + 1);
        int32_t* modes = &s.mode(s.mb_y + 1, s.mb_x + 1);
        uint8_t* quantizers = s.current_frame.quantizers + s.mb_y * s.mb_width + s.mb_x;
        for (int i = 0; i < k; ++i) {
            for (int c = 0; c < 8; ++c) cells[8 * i + c] = 0;
            modes[i] = MODE_NOT_CODED;
            quantizers[i] = uint8_t(s.quantizer);
            copy_macroblock(s.reference_frame, s.mb_x + i, s.mb_y);
        }
        n -= k;
        s.mb_x += k;
        if (s.mb_x == s.mb_width) {
            s.mb_x = 0;
            ++s.mb_y;
        }
    }
}

namespace {

// take(w, s) through a window on the decoder's reader, which then stands past what it read.
template <typename Take>
int through_window(Take take) {
    DecoderState& s = *macroblock_state;
    BitWindow w(s.reader);
    const int value = take(w, s);
    s.reader = w.reader();
    return value;
}

}  // namespace

int decode_mcbpc() {
    return through_window(
        [](BitWindow& w, DecoderState& s) { return take_mcbpc(w, s.vop_coding_type); });
}

int decode_cbpy() {
    return through_window([](BitWindow& w, DecoderState& s) { return take_cbpy(w, s.mb_type); });
}

void read_dquant() {
    through_window([](BitWindow& w, DecoderState& s) {
        take_dquant(w, s);
        return 0;
    });
}

void decode_macroblock() {
    DecoderState& s = *macroblock_state;
    const int row = s.mb_y + 1;
    const int col = s.mb_x + 1;
    BitWindow w(s.reader);
    if (s.vop_coding_type != 0) {
        s.not_coded = int32_t(w.take(1));
        if (s.not_coded) {
            s.reader = w.reader();
            skip_macroblocks(1);
            return;
        }
    }
    note_new_contents();
    s.mcbpc = take_mcbpc(w, s.vop_coding_type);
    s.mb_type = s.mcbpc & 7;
    s.cbpc = (s.mcbpc >> 4) & 3;
    s.mode(row, col) = s.mb_type;
    const bool intra = is_intra(s.mb_type);
    if (intra) {
        s.ac_pred_flag = int32_t(w.take(1));
    }
    if (s.mb_type == MB_TYPE_STUFFING) {
        s.reader = w.reader();
        return;
    }
    s.cbpy = take_cbpy(w, s.mb_type);
    s.cbp = s.cbpc | (s.cbpy << 2);
    if (intra) set_intra_dc_vlc();
    if (s.mb_type == MB_TYPE_INTER_Q || s.mb_type == MB_TYPE_INTRA_Q) take_dquant(w, s);
    s.reader = w.reader();
    if (s.interlaced) read_interlaced_information();
    if (intra) {
        if (s.vop_coding_type == 1) clear_vectors();
        // Each block is transformed after the next is decoded: by then the coefficient stores
        // of its decoding have reached the cache, which the transform's wide loads need, and
        // the two overlap.
        for (int i = 0; i < 6; ++i) {
            decode_intra_block(i, (s.cbp >> (5 - i)) & 1);
            if (i > 0) put_intra_block(i - 1, s.mb_x, s.mb_y);
        }
        put_intra_block(5, s.mb_x, s.mb_y);
    } else {
        if (s.field_prediction) {
            decode_field_vectors();
            field_motion_compensate(s.mb_x, s.mb_y);
        } else {
            if (s.mb_type == MB_TYPE_INTER4V) {
                for (int b = 0; b < 4; ++b) decode_motion_vector(b);
            } else {
                decode_motion_vector(-1);
            }
            motion_compensate(s.mb_x, s.mb_y, s.mb_type);
        }
        for (int i = 0; i < 6; ++i) {
            const int coded = (s.cbp >> (5 - i)) & 1;
            // An uncoded block's residual is all zero and leaves the prediction as it is.
            if (!coded) continue;
            decode_inter_block(i, coded);
            add_inter_block(i, s.mb_x, s.mb_y);
        }
    }
    advance_macroblock();
}

}  // namespace corvimo
