#pragma once
// Video packets: a VOP whose VOL has resync_marker_disable 0 may be cut into packets, each
// beginning with a resync marker and a video packet header between two macroblocks. At a
// packet's start the quantiser is set again, and macroblocks of earlier packets no longer serve
// as neighbours for DC/AC and motion vector prediction.

#include <cstdint>
#include <vector>

#include "decoder/decoder_state.h"

namespace corvimo {

// One video packet of a VOP as found before its macroblocks are decoded. The first packet
// begins right after the VOP header; every further one at a resync marker.
struct VideoPacket {
    BitReader start;        // at the packet's first macroblock, its header read
    int32_t first = 0;      // number of its first macroblock
    int32_t quantizer = 0;  // quant_scale of its header (the VOP's for the first packet)
    // Where the packet's bits end: the next packet's resync marker (or a header that ends the
    // VOP); nullptr for the last packet, which runs to the VOP's end.
    const uint8_t* marker = nullptr;
    // The next packet's first macroblock and quantiser (mb_count and 0 after the last packet):
    // the packet decodes macroblocks below end, and a B-VOP's macroblocks that take no bits
    // from where its data ends up to end, at the next packet's quantiser.
    int32_t end = 0;
    int32_t next_quantizer = 0;
    BitReader finish;  // where the packet's decoding left the reader
};

// The packets of the VOP whose header the decoder's reader has just read, into packets (one
// packet for a VOP without resync markers). The list ends at the VOP's end (23 zero bits on a
// byte boundary, as at a start code) or at the first header that names no macroblock of the VOP
// or none beyond the packet before it: there the VOP's decoding ends.
void find_video_packets(std::vector<VideoPacket>& packets);

// Decodes one packet wholly on the calling thread's state (macroblock_state): its macroblocks
// from its first on, while they lie below the next packet's first and its bits before the next
// packet's marker; it ends where stuffing and a resync marker follow or the VOP's data ends.
// Only the packet's own macroblocks are written (and, in a B-VOP, those that take no bits up to
// the next packet's first).
void decode_packet(VideoPacket& packet);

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
    const DecoderState& s = *macroblock_state;
    const int x = s.mb_x + dx, y = s.mb_y + dy;
    if (x < 0 || y < 0 || x >= s.mb_width) return false;
    return y * s.mb_width + x < s.video_packet_start;
}

}  // namespace corvimo
