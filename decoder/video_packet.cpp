#include "decoder/video_packet.h"

#include <cstdint>

#include "decoder/decoder_state.h"
#include "decoder/headers.h"
#include "decoder/macroblock.h"

namespace corvimo {

namespace {

// Bits of the resync marker: 16 zeros and a one in I-VOPs, 15 + vop_fcode_forward zeros and a
// one in P-VOPs, and in B-VOPs 15 + the larger of the two f codes, but at least 17, zeros and
// a one.
int resync_marker_length() {
    const DecoderState& s = decoder_state;
    const int fcode = s.vop_fcode_forward > 0 ? s.vop_fcode_forward : 1;
    if (s.vop_coding_type == 0) return 17;
    if (s.vop_coding_type != 2) return 16 + fcode;
    const int larger = s.vop_fcode_backward > fcode ? s.vop_fcode_backward : fcode;
    return larger + 16 > 18 ? larger + 16 : 18;
}

// Bits of macroblock_number: enough for the numbers 0 .. mb_count - 1, at least 1.
int macroblock_number_length() {
    int n = 1;
    while (n < 31 && (int64_t(1) << n) < decoder_state.mb_count) ++n;
    return n;
}

}  // namespace

bool resync_marker_follows() {
    const DecoderState& s = decoder_state;
    if (s.resync_marker_disable) return false;
    return stuffing_follows() && nextbits_bytealigned(resync_marker_length()) == 1;
}

bool read_video_packet_header() {
    DecoderState& s = decoder_state;
    BitReader& r = s.reader;
    skip_stuffing();
    r.skip(resync_marker_length());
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
    if (macroblock_number >= uint32_t(s.mb_count)) return false;
    s.quantizer = quant_scale;
    s.video_packet_start = int32_t(macroblock_number);
    reset_b_predictors();
    s.mb_x = int32_t(macroblock_number) % s.mb_width;
    s.mb_y = int32_t(macroblock_number) / s.mb_width;
    return true;
}

}  // namespace corvimo
