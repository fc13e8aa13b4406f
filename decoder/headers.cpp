#include "decoder/headers.h"

#include <cmath>

#include "decoder/decoder_exit.h"
#include "decoder/decoder_state.h"
#include "decoder/vol_fields.h"

namespace corvimo {

namespace {

BitReader& bits() { return decoder_state.reader; }

// Passes over one header that this decoder does not use: its start code and everything up to
// the next start code prefix (or the end of the frame).
void skip_header() {
    bits().skip(32);
    next_start_code();
}

bool is_header_skipped_before_vol(uint32_t code) {
    return code == VISUAL_OBJECT_SEQUENCE_START_CODE || code == VISUAL_OBJECT_SEQUENCE_END_CODE ||
           code == VISUAL_OBJECT_START_CODE || code == USER_DATA_START_CODE;
}

// A visual object header gives the syntax version of a VOL that names none of its own.
// Called at a header's start code; reads nothing from the decoder's own reader.
void read_visual_object_verid() {
    BitReader probe = bits();
    if (probe.read(32) != VISUAL_OBJECT_START_CODE) return;
    // is_visual_object_identifier, then visual_object_verid
    decoder_state.visual_object_verid = probe.read(1) ? int32_t(probe.read(4)) : 1;
}

// A group of VOP header: its time code sets the seconds the next reference counts from, and
// closed_gov says whether the B-VOPs after its I-VOP need a reference from before it.
void read_group_of_vop_header() {
    BitReader& r = bits();
    DecoderState& s = decoder_state;
    r.skip(32);
    const int64_t hours = r.read(5), minutes = r.read(6);
    r.skip(1);  // marker
    const int64_t seconds = r.read(6);
    s.display.closed_gov = r.read(1) != 0;
    r.skip(1);  // broken_link
    s.times.time_base = hours * 3600 + minutes * 60 + seconds;
    next_start_code();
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

void next_start_code() {
    BitReader& r = bits();
    byte_align();
    while (r.byte_pointer < r.end && r.peek(24) != 1) r.skip(8);
}

void pixel_aspect_ratio(int32_t aspect_ratio_info, int32_t par_width, int32_t par_height, int& w,
                        int& h) {
    static constexpr int TABLE[6][2] = {{0, 0}, {1, 1}, {12, 11}, {10, 11}, {16, 11}, {40, 33}};
    if (aspect_ratio_info == ASPECT_RATIO_EXTENDED) {
        w = par_width;
        h = par_height;
    } else if (aspect_ratio_info >= 0 && aspect_ratio_info < 6) {
        w = TABLE[aspect_ratio_info][0];
        h = TABLE[aspect_ratio_info][1];
    } else {
        w = h = 0;
    }
}

int time_increment_width(int32_t resolution) {
    if (resolution <= 1) return 1;
    int w = int(std::ceil(std::log(double(resolution)) / std::log(2.0)));
    return w < 1 ? 1 : w;
}

int read_vol_header() {
    BitReader& r = bits();
    DecoderState& s = decoder_state;
    // Today's encoders put a visual object sequence, visual object and user data in front of
    // the VO; of these only the visual object's syntax version matters here.
    while (r.bit_offset == 0 && is_header_skipped_before_vol(r.peek(32))) {
        read_visual_object_verid();
        skip_header();
    }

    if (r.peek(27) != 8) return 0;
    r.skip(27);
    r.skip(5);  // video_object_id
    if (r.read(28) != 0x12) decoder_exit(EXIT_NO_VOL_START_CODE);
    s.video_object_layer_id = int32_t(r.read(4));
    s.random_accessible_vol = int32_t(r.read(1));
    s.video_object_type_indication = int32_t(r.read(8));
    s.is_object_layer_identifier = int32_t(r.read(1));
    if (s.is_object_layer_identifier) {
        s.video_object_layer_verid = int32_t(r.read(4));
        s.video_object_layer_priority = int32_t(r.read(3));
    } else {
        s.video_object_layer_verid = s.visual_object_verid;
        s.video_object_layer_priority = 1;
    }
    s.aspect_ratio_info = int32_t(r.read(4));
    if (s.aspect_ratio_info == ASPECT_RATIO_EXTENDED) {
        s.par_width = int32_t(r.read(8));
        s.par_height = int32_t(r.read(8));
    }
    s.vol_control_parameters = int32_t(r.read(1));
    if (s.vol_control_parameters)
        read_vol_control_parameters();
    else
        s.low_delay = s.video_object_type_indication == SIMPLE_OBJECT_TYPE;
    // A layer that may hold B-VOPs hands its references out one reference late.
    if (!s.low_delay) s.display.delayed = true;
    s.video_object_layer_shape = int32_t(r.read(2));
    // Binary and grey-scale shape change the header that follows, and every macroblock.
    if (s.video_object_layer_shape != 0) decoder_exit(EXIT_SHAPE);
    r.skip(1);
    s.vop_time_increment_resolution = int32_t(r.read(16));
    r.skip(1);
    s.fixed_vop_rate = int32_t(r.read(1));
    if (s.fixed_vop_rate)
        s.fixed_vop_time_increment =
            int32_t(r.read(time_increment_width(s.vop_time_increment_resolution)));
    r.skip(1);
    s.video_object_layer_width = int32_t(r.read(13));
    r.skip(1);
    s.video_object_layer_height = int32_t(r.read(13));
    r.skip(1);
    s.interlaced = int32_t(r.read(1));
    s.obmc_disable = int32_t(r.read(1));
    s.sprite_enable = int32_t(r.read(s.video_object_layer_verid == 1 ? 1 : 2));
    read_sprite_fields();
    if (r.read(1)) {  // not_8_bit
        s.quant_precision = int32_t(r.read(4));
        s.bits_per_pixel = int32_t(r.read(4));
    } else {
        s.quant_precision = 5;
        s.bits_per_pixel = 8;
    }
    s.quant_type = int32_t(r.read(1));
    if (s.quant_type) read_quant_matrices();
    s.quarter_sample = s.video_object_layer_verid != 1 ? int32_t(r.read(1)) : 0;
    s.complexity_estimation_disable = int32_t(r.read(1));
    if (!s.complexity_estimation_disable) read_complexity_estimation_header();
    // Kept as the stream says: with 0 the VOPs may hold video packets.
    s.resync_marker_disable = int32_t(r.read(1));
    s.data_partitioned = int32_t(r.read(1));
    s.reversible_vlc = s.data_partitioned ? int32_t(r.read(1)) : 0;
    if (s.reversible_vlc) decoder_exit(EXIT_DATA_PARTITIONED);
    s.newpred_enable = 0;
    s.reduced_resolution_vop_enable = 0;
    if (s.video_object_layer_verid != 1) {
        s.newpred_enable = int32_t(r.read(1));
        if (s.newpred_enable)
            r.skip(2 + 1);  // requested_upstream_message_type, newpred_segment_type
        s.reduced_resolution_vop_enable = int32_t(r.read(1));
    }
    s.scalability = int32_t(r.read(1));
    if (s.scalability) decoder_exit(EXIT_SCALABILITY);
    if (r.peek(32) == USER_DATA_START_CODE) decoder_exit(EXIT_USER_DATA_AFTER_VOL);
    return 1;
}

int read_vop_header() {
    BitReader& r = bits();
    DecoderState& s = decoder_state;
    byte_align();
    // The standard's stuffing byte before a start code, and the user data and group-of-VOP
    // headers that may stand between the VOL and the VOP.
    if (r.peek(8) == 0x7F && nextbits_bytealigned(24) == 1) r.skip(8);
    for (;;) {
        if (r.peek(32) == USER_DATA_START_CODE)
            skip_header();
        else if (r.peek(32) == GROUP_OF_VOP_START_CODE)
            read_group_of_vop_header();
        else
            break;
    }
    if (r.read(32) != VOP_START_CODE) return 0;

    s.vop_coding_type = int32_t(r.read(2));
    int64_t seconds =
        0;  // modulo_time_base: ones up to a zero (past the frame's end every bit is 0)
    while (r.read(1)) ++seconds;
    r.skip(1);
    s.vop_time_increment = int32_t(r.read(time_increment_width(s.vop_time_increment_resolution)));
    r.skip(1);
    s.vop_coded = int32_t(r.read(1));
    stamp_vop_time(seconds);
    if (!s.vop_coded) {
        byte_align();
        return 1;
    }
    s.vop_rounding_type = s.vop_coding_type == 1 ? int32_t(r.read(1)) : 0;
    if (s.complexity_estimation_disable == 0) decoder_exit(EXIT_COMPLEXITY_ESTIMATION);
    s.intra_dc_vlc_thr = int32_t(r.read(3));
    if (s.interlaced) {
        // The partitions of an interlaced VOP are not decoded.
        if (s.data_partitioned) decoder_exit(EXIT_INTERLACED);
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
