#include "decoder/data_partitioning.h"

#include "decoder/blocks.h"
#include "decoder/dc_ac_prediction.h"
#include "decoder/decoder_state.h"
#include "decoder/macroblock.h"
#include "decoder/motion_compensation.h"
#include "decoder/video_packet.h"

namespace corvimo {

namespace {


bool marker_follows() {
    const DecoderState& s = *macroblock_state;
    return s.vop_coding_type == 0 ? s.reader.peek(DC_MARKER_LENGTH) == DC_MARKER
                                  : s.reader.peek(MOTION_MARKER_LENGTH) == MOTION_MARKER;
}

void place(int position) {
    DecoderState& s = *macroblock_state;
    s.mb_index = position;
    s.mb_x = position % s.mb_width;
    s.mb_y = position / s.mb_width;
}

// The quantiser change and intra DC of an intra macroblock whose type is in s.mb_type: the DC
// code choice follows the quantiser before the change.
void read_quantizer_and_dc(PartitionedMacroblock& m) {
    DecoderState& s = *macroblock_state;
    const bool intra = is_intra(s.mb_type);
    if (intra) set_intra_dc_vlc();
    if (s.mb_type == MB_TYPE_INTER_Q || s.mb_type == MB_TYPE_INTRA_Q) read_dquant();
    m.quantizer = s.quantizer;
    m.use_intra_dc_vlc = intra && s.use_intra_dc_vlc;
    if (m.use_intra_dc_vlc)
        for (int i = 0; i < 6; ++i) m.dc[i] = read_intra_dc_differential(i);
}

// The first partition's part of the macroblock at the current position: 1 for a macroblock,
// 0 for a stuffing code, -1 for an invalid code.
int read_first_partition(PartitionedMacroblock& m) {
    DecoderState& s = *macroblock_state;
    const int row = s.mb_y + 1, col = s.mb_x + 1;
    if (s.vop_coding_type != 0 && s.reader.read(1)) {  // not_coded
        m.mb_type = MODE_NOT_CODED;
        s.mode(row, col) = MODE_NOT_CODED;
        clear_vectors();
        return 1;
    }
    const int mcbpc = decode_mcbpc();
    if (mcbpc == MCBPC_STUFFING) return 0;
    if (mcbpc < 0) return -1;
    s.mb_type = m.mb_type = mcbpc & 7;
    m.cbp = (mcbpc >> 4) & 3;
    s.mode(row, col) = s.mb_type;
    if (s.vop_coding_type == 0) {
        if (!is_intra(s.mb_type)) return -1;
        read_quantizer_and_dc(m);
    } else if (is_intra(s.mb_type)) {
        clear_vectors();
    } else if (s.mb_type == MB_TYPE_INTER4V) {
        for (int b = 0; b < 4; ++b) decode_motion_vector(b);
    } else {
        decode_motion_vector(-1);
    }
    return 1;
}

// The second partition's part of a macroblock; false for an invalid code.
bool read_second_partition(PartitionedMacroblock& m) {
    DecoderState& s = *macroblock_state;
    if (m.mb_type == MODE_NOT_CODED) return true;
    s.mb_type = m.mb_type;
    m.ac_pred_flag = is_intra(m.mb_type) ? int32_t(s.reader.read(1)) : 0;
    const int cbpy = decode_cbpy();
    if (cbpy < 0) return false;
    m.cbp |= cbpy << 2;
    if (s.vop_coding_type != 0) read_quantizer_and_dc(m);
    return true;
}

// The macroblock from its coefficients in the third partition.
void reconstruct(const PartitionedMacroblock& m) {
    DecoderState& s = *macroblock_state;
    note_new_contents();
    if (m.mb_type == MODE_NOT_CODED) {
        note_quantizer();
        motion_compensate(s.mb_x, s.mb_y, MB_TYPE_INTER);
        return;
    }
    s.mb_type = m.mb_type;
    s.cbp = m.cbp;
    s.quantizer = m.quantizer;
    note_quantizer();
    s.ac_pred_flag = m.ac_pred_flag;
    s.use_intra_dc_vlc = m.use_intra_dc_vlc;
    if (is_intra(m.mb_type)) {
        for (int i = 0; i < 6; ++i) {
            decode_intra_block_after_dc(i, (m.cbp >> (5 - i)) & 1, m.dc[i]);
            put_intra_block(i, s.mb_x, s.mb_y);
        }
        return;
    }
    motion_compensate(s.mb_x, s.mb_y, m.mb_type);
    for (int i = 0; i < 6; ++i) {
        if (!((m.cbp >> (5 - i)) & 1)) continue;  // an all-zero residual
        decode_inter_block(i, 1);
        add_inter_block(i, s.mb_x, s.mb_y);
    }
}

// One video packet from the current position; false when its partitions are damaged.
bool decode_packet() {
    DecoderState& s = *macroblock_state;
    PartitionedMacroblock* records = s.partitioned;
    const int first = s.mb_y * s.mb_width + s.mb_x;
    int count = 0;
    while (!marker_follows()) {
        if (first + count >= s.mb_count) return false;
        place(first + count);
        const int read = read_first_partition(records[count]);
        if (read < 0) return false;
        count += read;
    }
    s.reader.skip(s.vop_coding_type == 0 ? DC_MARKER_LENGTH : MOTION_MARKER_LENGTH);
    for (int k = 0; k < count; ++k) {
        place(first + k);
        if (!read_second_partition(records[k])) return false;
    }
    for (int k = 0; k < count; ++k) {
        place(first + k);
        reconstruct(records[k]);
    }
    return true;
}

}  // namespace

void decode_partitioned_vop() {
    while (decode_packet() && resync_marker_follows() && read_video_packet_header()) {
    }
}

}  // namespace corvimo
