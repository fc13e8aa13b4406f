#pragma once
// Video packets: a VOP whose VOL has resync_marker_disable 0 may be cut into packets, each
// beginning with a resync marker and a video packet header between two macroblocks. At a
// packet's start the quantiser is set again, and macroblocks of earlier packets no longer serve
// as neighbours for DC/AC and motion vector prediction.

namespace corvimo {

// Whether stuffing and a resync marker follow the macroblock just decoded.
bool resync_marker_follows();
// Reads the stuffing, the resync marker and the video packet header, and moves the macroblock
// position to the packet's first macroblock. false when the header names no macroblock of the
// VOP (the VOP's decoding then ends).
bool read_video_packet_header();
// Whether the macroblock dx, dy away from the current one lies in an earlier video packet of
// the VOP (a position outside the picture does not).
bool in_earlier_packet(int dx, int dy);

}  // namespace corvimo
