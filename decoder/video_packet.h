#pragma once
// Video packets: a VOP whose VOL has resync_marker_disable 0 may be cut into packets, each
// beginning with a resync marker and a video packet header between two macroblocks. At a
// packet's start the quantiser is set again, and macroblocks of earlier packets no longer serve
// as neighbours for DC/AC and motion vector prediction.

#include "decoder/decoder_state.h"

namespace corvimo {

// Whether stuffing and a resync marker follow the macroblock just decoded.
bool resync_marker_follows();
// Reads the stuffing, the resync marker and the video packet header, and moves the macroblock
// position to the packet's first macroblock. false when the header names no macroblock of the
// VOP (the VOP's decoding then ends).
bool read_video_packet_header();
// Whether the macroblock dx, dy away from the current one lies in an earlier video packet of
// the VOP (a position outside the picture does not). Inline: every vector and DC/AC prediction
// asks it of up to three neighbours.
inline bool in_earlier_packet(int dx, int dy) {
    const DecoderState& s = decoder_state;
    const int x = s.mb_x + dx, y = s.mb_y + dy;
    if (x < 0 || y < 0 || x >= s.mb_width) return false;
    return y * s.mb_width + x < s.video_packet_start;
}

}  // namespace corvimo
