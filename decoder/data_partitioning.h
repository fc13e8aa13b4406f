#pragma once
// Data partitioning: in a layer with data_partitioned 1, every video packet of an I- or P-VOP
// holds its macroblocks in three partitions. The first holds, for each macroblock, its type and
// (I-VOP) its quantiser change and intra DC, or (P-VOP) its not_coded flag, type and motion
// vectors; a marker ends it (the DC marker in I-VOPs, the motion marker in P-VOPs). The second
// holds the AC prediction flags and cbpy, and in P-VOPs the quantiser changes and intra DC. The
// third holds every block's coefficients, in macroblock order.
#include <cstdint>

namespace corvimo {

// 19 bits after the first partition of an I-VOP's packet, 17 bits after a P-VOP's.
constexpr uint32_t DC_MARKER = 0x6B001;
constexpr int DC_MARKER_LENGTH = 19;
constexpr uint32_t MOTION_MARKER = 0x1F001;
constexpr int MOTION_MARKER_LENGTH = 17;

// What the first two partitions say about one macroblock of the packet.
struct PartitionedMacroblock {
    int32_t mb_type;  // MB_TYPE_..., or MODE_NOT_CODED
    int32_t cbp;
    int32_t ac_pred_flag;
    int32_t quantizer;  // after the macroblock's dquant
    int32_t use_intra_dc_vlc;
    int32_t dc[6];  // DC differentials read with their size codes
};

// Decodes the macroblocks of the current I- or P-VOP, packet by packet, from the current
// position of the reader (right after the VOP header). A packet whose first partitions are
// damaged (no marker where it belongs, an invalid code) ends the VOP: its macroblocks keep the
// samples the store held.
void decode_partitioned_vop();

}  // namespace corvimo
