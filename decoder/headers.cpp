#include "decoder/headers.h"

#include "decoder/decoder_exit.h"
#include "decoder/decoder_state.h"

namespace corvimo {

namespace {

BitReader& bits() { return decoder_state.reader; }

// Passes over one header that this decoder does not use: its start code and everything up to
// the next start code prefix (or the end of the frame).
void skip_header(BitReader& r) {
    r.skip(32);
    next_start_code(r);
}

// A group of VOP header: its time code sets the seconds the next reference counts from, and
// closed_gov says whether the B-VOPs after its I-VOP need a reference from before it.
void read_group_of_vop_header(BitReader& r) {
    DecoderState& s = decoder_state;
    r.skip(32);
    const int64_t hours = r.read(5), minutes = r.read(6);
    r.skip(1);  // marker
    const int64_t seconds = r.read(6);
    s.display.closed_gov = r.read(1) != 0;
    r.skip(1);  // broken_link
    s.times.time_base = hours * 3600 + minutes * 60 + seconds;
    next_start_code(r);
}

// The time stamp of the VOP whose modulo_time_base counted `seconds` ones: a reference's counts
// from the newest reference's seconds (or the group's time code), a B-VOP's from the seconds of
// the reference before it in display order, which is the older of the two references.
void stamp_vop_time(int64_t seconds) {
    DecoderState& s = decoder_state;
    VopTimes& t = s.times;
    const int64_t resolution = s.vop_time_increment_resolution;
    if (s.vop_coding_type == 2) {
        const int64_t time = (t.past_time_base + seconds) * resolution + s.vop_time_increment;
        t.trb = int32_t(t.trd - (t.reference_time - time));
        if (t.frame_period == 0) t.frame_period = t.trb;
        return;
    }
    if (!s.vop_coded) return;  // not a new reference
    t.past_time_base = t.time_base;
    t.time_base += seconds;
    const int64_t time = t.time_base * resolution + s.vop_time_increment;
    t.trd = int32_t(time - t.reference_time);
    t.reference_time = time;
}

}  // namespace

void next_start_code() { next_start_code(bits()); }

int read_vol_header() {
    DecoderState& s = decoder_state;
    const int result = parse_vol_header(s.reader, s);
    if (result == VOL_ABSENT) return 0;
    // A layer that may hold B-VOPs hands its references out one reference late.
    if (result != EXIT_NO_VOL_START_CODE && !s.low_delay) s.display.delayed = true;
    if (result != 0) decoder_exit(result);
    return 1;
}

bool reach_vop_start(BitReader& r, void (*group_of_vop)(BitReader&)) {
    r.align();
    // The standard's stuffing byte before a start code, and the user data and group-of-VOP
    // headers that may stand between the VOL and the VOP.
    if (r.peek(32) == 0x7F000001) r.skip(8);
    for (;;) {
        const uint32_t code = r.peek(32);
        if (code == GROUP_OF_VOP_START_CODE && group_of_vop)
            group_of_vop(r);
        else if (code == GROUP_OF_VOP_START_CODE || code == USER_DATA_START_CODE)
            skip_header(r);
        else
            break;
    }
    return r.read(32) == VOP_START_CODE;
}

VopStart read_vop_start(BitReader& r, int32_t vop_time_increment_resolution) {
    VopStart v;
    v.vop_coding_type = int32_t(r.read(2));
    while (r.read(1)) ++v.seconds;  // past the frame's end every bit is 0
    r.skip(1);
    v.vop_time_increment = int32_t(r.read(time_increment_width(vop_time_increment_resolution)));
    r.skip(1);
    v.vop_coded = int32_t(r.read(1));
    return v;
}

int read_vop_header() {
    BitReader& r = bits();
    DecoderState& s = decoder_state;
    if (!reach_vop_start(r, read_group_of_vop_header)) return 0;
    const VopStart v = read_vop_start(r, s.vop_time_increment_resolution);
    s.vop_coding_type = v.vop_coding_type;
    s.vop_time_increment = v.vop_time_increment;
    s.vop_coded = v.vop_coded;
    stamp_vop_time(v.seconds);
    if (!s.vop_coded) {
        byte_align();
        return 1;
    }
    s.vop_rounding_type = s.vop_coding_type == 1 ? int32_t(r.read(1)) : 0;
    if (const int code = coded_vop_refusal(s)) decoder_exit(code);
    s.intra_dc_vlc_thr = int32_t(r.read(3));
    if (s.interlaced) {
        s.top_field_first = int32_t(r.read(1));
        s.alternate_vertical_scan_flag = int32_t(r.read(1));
    } else {
        s.alternate_vertical_scan_flag = 0;
    }
    s.quantizer = int32_t(r.read(s.quant_precision));
    if (s.vop_coding_type != 0) s.vop_fcode_forward = int32_t(r.read(3));
    if (s.vop_coding_type == 2) s.vop_fcode_backward = int32_t(r.read(3));
    if (s.scalability == 0 && s.video_object_layer_shape != 0 && s.vop_coding_type != 0)
        s.vop_shape_coding_type = int32_t(r.read(1));
    return 1;
}

}  // namespace corvimo
