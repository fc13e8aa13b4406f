#include "decoder/vol_header.h"

#include <cmath>

#include "decoder/decoder_exit.h"
#include "decoder/vol_fields.h"

namespace corvimo {

namespace {

bool is_header_skipped_before_vol(uint32_t code) {
    return code == VISUAL_OBJECT_SEQUENCE_START_CODE || code == VISUAL_OBJECT_SEQUENCE_END_CODE ||
           code == VISUAL_OBJECT_START_CODE || code == USER_DATA_START_CODE;
}

// A visual object header gives the syntax version of a VOL that names none of its own.
// Called at a header's start code; moves r on by nothing.
void read_visual_object_verid(const BitReader& r, VolHeader& vol) {
    BitReader probe = r;
    if (probe.read(32) != VISUAL_OBJECT_START_CODE) return;
    // is_visual_object_identifier, then visual_object_verid
    vol.visual_object_verid = probe.read(1) ? int32_t(probe.read(4)) : 1;
}

// The layer's fields from video_object_layer_id on; 0, or the exit code of a refused feature.
int parse_vol_fields(BitReader& r, VolHeader& v) {
    v.video_object_layer_id = int32_t(r.read(4));
    v.random_accessible_vol = int32_t(r.read(1));
    v.video_object_type_indication = int32_t(r.read(8));
    v.is_object_layer_identifier = int32_t(r.read(1));
    if (v.is_object_layer_identifier) {
        v.video_object_layer_verid = int32_t(r.read(4));
        v.video_object_layer_priority = int32_t(r.read(3));
    } else {
        v.video_object_layer_verid = v.visual_object_verid;
        v.video_object_layer_priority = 1;
    }
    v.aspect_ratio_info = int32_t(r.read(4));
    if (v.aspect_ratio_info == ASPECT_RATIO_EXTENDED) {
        v.par_width = int32_t(r.read(8));
        v.par_height = int32_t(r.read(8));
    }
    v.vol_control_parameters = int32_t(r.read(1));
    if (v.vol_control_parameters)
        read_vol_control_parameters(r, v);
    else
        v.low_delay = v.video_object_type_indication == SIMPLE_OBJECT_TYPE;
    v.video_object_layer_shape = int32_t(r.read(2));
    // Binary and grey-scale shape change the header that follows, and every macroblock.
    if (v.video_object_layer_shape != 0) return EXIT_SHAPE;
    r.skip(1);
    v.vop_time_increment_resolution = int32_t(r.read(16));
    r.skip(1);
    v.fixed_vop_rate = int32_t(r.read(1));
    if (v.fixed_vop_rate)
        v.fixed_vop_time_increment =
            int32_t(r.read(time_increment_width(v.vop_time_increment_resolution)));
    r.skip(1);
    v.video_object_layer_width = int32_t(r.read(13));
    r.skip(1);
    v.video_object_layer_height = int32_t(r.read(13));
    r.skip(1);
    v.interlaced = int32_t(r.read(1));
    v.obmc_disable = int32_t(r.read(1));
    v.sprite_enable = int32_t(r.read(v.video_object_layer_verid == 1 ? 1 : 2));
    read_sprite_fields(r, v);
    if (r.read(1)) {  // not_8_bit
        v.quant_precision = int32_t(r.read(4));
        v.bits_per_pixel = int32_t(r.read(4));
    } else {
        v.quant_precision = 5;
        v.bits_per_pixel = 8;
    }
    v.quant_type = int32_t(r.read(1));
    if (v.quant_type) read_quant_matrices(r, v);
    v.quarter_sample = v.video_object_layer_verid != 1 ? int32_t(r.read(1)) : 0;
    v.complexity_estimation_disable = int32_t(r.read(1));
    if (!v.complexity_estimation_disable) read_complexity_estimation_header(r, v);
    // Kept as the stream says: with 0 the VOPs may hold video packets.
    v.resync_marker_disable = int32_t(r.read(1));
    v.data_partitioned = int32_t(r.read(1));
    v.reversible_vlc = v.data_partitioned ? int32_t(r.read(1)) : 0;
    if (v.reversible_vlc) return EXIT_DATA_PARTITIONED;
    v.newpred_enable = 0;
    v.reduced_resolution_vop_enable = 0;
    if (v.video_object_layer_verid != 1) {
        v.newpred_enable = int32_t(r.read(1));
        if (v.newpred_enable)
            r.skip(2 + 1);  // requested_upstream_message_type, newpred_segment_type
        v.reduced_resolution_vop_enable = int32_t(r.read(1));
    }
    v.scalability = int32_t(r.read(1));
    if (v.scalability) return EXIT_SCALABILITY;
    if (r.peek(32) == USER_DATA_START_CODE) return EXIT_USER_DATA_AFTER_VOL;
    return 0;
}

}  // namespace

void next_start_code(BitReader& r) {
    r.align();
    while (r.byte_pointer < r.end && r.peek(24) != 1) r.skip(8);
}

int parse_vol_header(BitReader& r, VolHeader& vol) {
    // Today's encoders put a visual object sequence, visual object and user data in front of
    // the VO; of these only the visual object's syntax version matters here.
    while (r.bit_offset == 0 && is_header_skipped_before_vol(r.peek(32))) {
        read_visual_object_verid(r, vol);
        r.skip(32);
        next_start_code(r);
    }
    if (r.peek(27) != 8) return VOL_ABSENT;
    r.skip(27);
    r.skip(5);  // video_object_id
    if (r.read(28) != 0x12) return EXIT_NO_VOL_START_CODE;
    return parse_vol_fields(r, vol);
}

void set_header_defaults(VolHeader& vol, int32_t width, int32_t height, bool first) {
    vol.video_object_layer_width = width;
    vol.video_object_layer_height = height;
    vol.quant_precision = 5;
    vol.bits_per_pixel = 8;
    vol.quant_type = 0;
    vol.low_delay = 1;
    vol.complexity_estimation_disable = 1;
    vol.visual_object_verid = 1;
    if (first) vol.vop_time_increment_resolution = 15;
}

int coded_vop_refusal(const VolHeader& vol) {
    if (vol.complexity_estimation_disable == 0) return EXIT_COMPLEXITY_ESTIMATION;
    // The partitions of an interlaced VOP are not decoded.
    if (vol.interlaced && vol.data_partitioned) return EXIT_INTERLACED;
    return 0;
}

void pixel_aspect_ratio(const VolHeader& vol, int& w, int& h) {
    static constexpr int TABLE[6][2] = {{0, 0}, {1, 1}, {12, 11}, {10, 11}, {16, 11}, {40, 33}};
    if (vol.aspect_ratio_info == ASPECT_RATIO_EXTENDED) {
        w = vol.par_width;
        h = vol.par_height;
    } else if (vol.aspect_ratio_info >= 0 && vol.aspect_ratio_info < 6) {
        w = TABLE[vol.aspect_ratio_info][0];
        h = TABLE[vol.aspect_ratio_info][1];
    } else {
        w = h = 0;
    }
}

int time_increment_width(int32_t resolution) {
    if (resolution <= 1) return 1;
    int w = int(std::ceil(std::log(double(resolution)) / std::log(2.0)));
    return w < 1 ? 1 : w;
}

}  // namespace corvimo
