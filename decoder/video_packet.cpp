#include "decoder/video_packet.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "decoder/decoder_state.h"
#include "decoder/headers.h"
#include "decoder/macroblock.h"

namespace corvimo {

namespace {

// Bits of the resync marker: 16 zeros and a one in I-VOPs, 15 + vop_fcode_forward zeros and a
// one in P-VOPs, and in B-VOPs 15 + the larger of the two f codes, but at least 17, zeros and
// a one.
int resync_marker_length() {
    const DecoderState& s = *macroblock_state;
    const int fcode = s.vop_fcode_forward > 0 ? s.vop_fcode_forward : 1;
    if (s.vop_coding_type == 0) return 17;
    if (s.vop_coding_type != 2) return 16 + fcode;
    const int larger = s.vop_fcode_backward > fcode ? s.vop_fcode_backward : fcode;
    return larger + 16 > 18 ? larger + 16 : 18;
}

// Bits of macroblock_number: enough for the numbers 0 .. mb_count - 1, at least 1.
int macroblock_number_length() {
    int n = 1;
    while (n < 31 && (int64_t(1) << n) < macroblock_state->mb_count) ++n;
    return n;
}

struct PacketHeader {
    uint32_t macroblock_number;
    int32_t quant_scale;
};

// The video packet header after the resync marker, read from r.
PacketHeader read_header(BitReader& r) {
    const DecoderState& s = *macroblock_state;
    const uint32_t macroblock_number = r.read(macroblock_number_length());
    const int32_t quant_scale = int32_t(r.read(s.quant_precision));
    if (r.read(1)) {  // header_extension_code: the VOP header's timing and type again
        while (r.read(1)) {
        }  // modulo_time_base
        r.skip(1);
        r.skip(time_increment_width(s.vop_time_increment_resolution));
        r.skip(1);
        const uint32_t coding_type = r.read(2);
        r.skip(3);                        // intra_dc_vlc_thr
        if (coding_type != 0) r.skip(3);  // vop_fcode_forward
        if (coding_type == 2) r.skip(3);  // vop_fcode_backward
    }
    return {macroblock_number, quant_scale};
}

// The first byte from `from` on where a resync marker of `length` bits or the VOP's end (23
// zero bits) begins, and whether it is a marker; the frame's end when neither comes. Both begin
// with two zero bytes.
const uint8_t* next_marker(const uint8_t* from, const uint8_t* end, int length, bool& marker) {
    BitReader r;
    r.end = end;
    for (const uint8_t* at = from; at < end;) {
        const void* zero = std::memchr(at, 0, size_t(end - at));
        if (!zero) break;
        at = static_cast<const uint8_t*>(zero);
        if (at + 1 < end && at[1] != 0) {
            at += 2;
            continue;
        }
        r.byte_pointer = at;
        r.bit_offset = 0;
        if (r.peek(23) == 0) break;
        if (r.peek(length) == 1) {
            marker = true;
            return at;
        }
        ++at;
    }
    marker = false;
    return end;
}

// Whether the VOP's macroblock data ends here: a start code prefix follows the alignment
// stuffing, and the bits up to the byte boundary are stuffing (a 0 and then ones), not the
// last macroblocks' bits (such as the not_coded flags of skipped macroblocks).
bool at_vop_end() { return nextbits_bytealigned(23) == 0 && stuffing_follows(); }

// Whether a resync marker or the VOP's end may begin here: after at most 8 bits of stuffing both
// begin with 16 or more zeros, so bits 8 .. 15 from here are zeros before either. Almost every
// macroblock is told apart by this one look.
bool marker_or_end_may_follow() { return (macroblock_state->reader.peek(16) & 0xFF) == 0; }

// P-VOP macroblocks that are not coded, decoded in a run from the reader's position while
// nothing could end the packet after them: each one's not_coded bit is 1 and, after it, no marker
// or VOP end may follow, the next macroblock lies below the packet's end and the bits before its
// marker, and passes remain. What the run leaves is decoded and checked as every macroblock is.
// The number of macroblocks decoded (passes taken).
int decode_not_coded_run(const VideoPacket& p, int pass) {
    DecoderState& s = *macroblock_state;
    BitWindow w(s.reader);
    // Macroblocks the passes and the packet's end leave for a run.
    const int limit = std::min(s.mb_count - pass, p.end - (s.mb_y * s.mb_width + s.mb_x) - 1);
    // Within the frame's last eight bytes the run ends, so that its end stands for no marker.
    const uint8_t* marker = p.marker ? p.marker : w.end;
    int n = 0;
    for (; n < limit; ++n) {
        // This macroblock's bit and the 16 after it, whose last 8 are marker_or_end_may_follow's.
        w.refill(17);
        if (!w.inside) break;
        const uint64_t bits = w.next();
        if (!(bits >> 63) || ((bits >> 47) & 0xFF) == 0) break;
        if (w.base + ((w.used + 1) >> 3) >= marker) break;
        w.skip(1);
    }
    s.reader = w.reader();
    if (n > 0) {
        s.not_coded = 1;
        skip_macroblocks(n);
    }
    return n;
}

VideoPacket packet_at(const BitReader& start, int32_t first, int32_t quantizer) {
    VideoPacket p;
    p.start = start;
    p.first = first;
    p.quantizer = quantizer;
    p.end = macroblock_state->mb_count;
    return p;
}

}  // namespace

void find_video_packets(std::vector<VideoPacket>& packets) {
    const DecoderState& s = *macroblock_state;
    const BitReader& r = s.reader;
    packets.clear();
    packets.push_back(packet_at(r, 0, s.quantizer));
    if (s.resync_marker_disable) return;
    const int length = resync_marker_length();
    // Markers lie on byte boundaries after the bits already read.
    const uint8_t* at = r.byte_pointer + (r.bit_offset != 0);
    for (;;) {
        VideoPacket& last = packets.back();
        bool marker = false;
        at = next_marker(at, r.end, length, marker);
        if (!marker) return;
        last.marker = at;
        BitReader header = r;
        header.byte_pointer = at;
        header.bit_offset = 0;
        header.skip(length);
        const PacketHeader h = read_header(header);
        if (h.macroblock_number >= uint32_t(s.mb_count) ||
            int32_t(h.macroblock_number) <= last.first)
            return;
        last.end = int32_t(h.macroblock_number);
        last.next_quantizer = h.quant_scale;
        packets.push_back(packet_at(header, int32_t(h.macroblock_number), h.quant_scale));
        at = header.byte_pointer + (header.bit_offset != 0);
    }
}

void decode_packet(VideoPacket& p) {
    DecoderState& s = *macroblock_state;
    const bool b_vop = s.vop_coding_type == 2;
    const bool p_vop = s.vop_coding_type == 1;
    s.reader = p.start;
    s.quantizer = p.quantizer;
    s.video_packet_start = p.first;
    s.mb_x = p.first % s.mb_width;
    s.mb_y = p.first / s.mb_width;
    s.dct_type = 0;
    s.field_prediction = 0;
    reset_b_predictors();
    // Every pass decodes one macroblock or consumes a stuffing code.
    for (int pass = 0; pass < s.mb_count; ++pass) {
        if (p_vop) {
            pass += decode_not_coded_run(p, pass);
            if (pass >= s.mb_count) break;
        }
        if (b_vop)
            decode_b_macroblock();
        else
            decode_macroblock();
        // A B-VOP's macroblocks whose co-located macroblock was skipped take no bits: a video
        // packet may begin after them, and the VOP's data may end before them.
        const int at = s.mb_y * s.mb_width + s.mb_x;
        if (marker_or_end_may_follow()) {
            if (resync_marker_follows()) {
                if (b_vop && p.end < s.mb_count) {  // a packet follows
                    s.quantizer = p.next_quantizer;
                    skip_b_macroblocks(at, p.end);
                }
                break;
            }
            // The skipped macroblocks are the packet's own: on damaged data its bits may have
            // run past the next packets' markers to the VOP's end, and their macroblocks are
            // theirs.
            if (at_vop_end()) {
                if (b_vop) skip_b_macroblocks(at, p.end);
                break;
            }
        }
        // Damaged data: the packet's macroblocks run into the next packet's, or its bits into
        // the next packet's marker.
        if (at >= p.end || (p.marker && s.reader.byte_pointer >= p.marker)) break;
    }
    p.finish = s.reader;
}

bool resync_marker_follows() {
    const DecoderState& s = *macroblock_state;
    if (s.resync_marker_disable) return false;
    return stuffing_follows() && nextbits_bytealigned(resync_marker_length()) == 1;
}

bool read_video_packet_header() {
    DecoderState& s = *macroblock_state;
    skip_stuffing();
    s.reader.skip(resync_marker_length());
    const PacketHeader h = read_header(s.reader);
    if (h.macroblock_number >= uint32_t(s.mb_count)) return false;
    s.quantizer = h.quant_scale;
    s.video_packet_start = int32_t(h.macroblock_number);
    reset_b_predictors();
    s.mb_x = int32_t(h.macroblock_number) % s.mb_width;
    s.mb_y = int32_t(h.macroblock_number) / s.mb_width;
    return true;
}

}  // namespace corvimo
