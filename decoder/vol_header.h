#pragma once
// The video object layer header as a plain record, and its one parser. The decoder parses into
// its own state (DecoderState is a VolHeader); a probe parses a film's bytes into a record of
// its own without touching the decoder.
#include <cstdint>

#include "decoder/bit_reader.h"

namespace corvimo {

struct VolHeader {
    // Visual object header: the syntax version of a VOL without its own identifier.
    int32_t visual_object_verid = 1;
    int32_t video_object_layer_id = 0;
    int32_t random_accessible_vol = 0;
    int32_t video_object_type_indication = 0;
    int32_t is_object_layer_identifier = 0;
    int32_t video_object_layer_verid = 0;
    int32_t video_object_layer_priority = 0;
    int32_t aspect_ratio_info = 0;
    int32_t par_width = 0;
    int32_t par_height = 0;
    int32_t vol_control_parameters = 0;
    int32_t chroma_format = 0;
    int32_t low_delay = 0;
    int32_t vbv_parameters = 0;
    int32_t video_object_layer_shape = 0;
    int32_t vop_time_increment_resolution = 0;
    int32_t fixed_vop_rate = 0;
    int32_t fixed_vop_time_increment = 0;
    int32_t video_object_layer_width = 0;
    int32_t video_object_layer_height = 0;
    int32_t interlaced = 0;
    int32_t obmc_disable = 0;
    int32_t sprite_enable = 0;
    int32_t no_of_sprite_warping_points = 0;
    int32_t sprite_warping_accuracy = 0;
    int32_t sprite_brightness_change = 0;
    int32_t low_latency_sprite_enable = 0;
    int32_t quant_precision = 0;
    int32_t bits_per_pixel = 0;
    int32_t quant_type = 0;
    int32_t load_intra_quant_mat = 0;
    int32_t load_nonintra_quant_mat = 0;
    uint8_t intra_quant_mat[64] = {};  // the matrices in use with quant_type 1, raster order
    uint8_t nonintra_quant_mat[64] = {};
    int32_t quarter_sample = 0;
    int32_t complexity_estimation_disable = 0;
    int32_t estimation_method = 0;
    int32_t resync_marker_disable = 0;
    int32_t data_partitioned = 0;
    int32_t reversible_vlc = 0;
    int32_t newpred_enable = 0;
    int32_t reduced_resolution_vop_enable = 0;
    int32_t scalability = 0;
};

constexpr uint32_t VOP_START_CODE = 0x000001B6;
constexpr uint32_t USER_DATA_START_CODE = 0x000001B2;
constexpr uint32_t GROUP_OF_VOP_START_CODE = 0x000001B3;
constexpr uint32_t VISUAL_OBJECT_SEQUENCE_START_CODE = 0x000001B0;
constexpr uint32_t VISUAL_OBJECT_SEQUENCE_END_CODE = 0x000001B1;
constexpr uint32_t VISUAL_OBJECT_START_CODE = 0x000001B5;
// video_object_type_indication of the Simple object type, whose layers hold no B-VOPs.
constexpr int32_t SIMPLE_OBJECT_TYPE = 1;
// aspect_ratio_info that is followed by par_width and par_height.
constexpr int32_t ASPECT_RATIO_EXTENDED = 15;

// The header fields a decoder starts from before any VOL header: the picture size,
// quant_precision 5, bits_per_pixel 8, quant_type 0, low_delay 1, complexity_estimation_disable 1,
// visual object version 1, and with first (the process's first initialisation)
// vop_time_increment_resolution 15.
void set_header_defaults(VolHeader& vol, int32_t width, int32_t height, bool first);

// parse_vol_header's result for bytes that do not begin with a VO header.
constexpr int VOL_ABSENT = -1;

// Reads the VO/VOL header at r's position, after the visual object sequence, visual object and
// user data headers that may stand before it (a visual object header sets visual_object_verid),
// into vol. Returns 0 when the header was read whole, VOL_ABSENT when no VO start code follows
// (r is then at the first other header), or the decoder exit code of the feature it stops at,
// with the fields before it read.
int parse_vol_header(BitReader& r, VolHeader& vol);

// The decoder exit code that every coded VOP of the layer ends in (complexity estimation,
// interlaced video with data partitioning), or 0.
int coded_vop_refusal(const VolHeader& vol);

// The pixel aspect ratio w:h that the header's aspect_ratio_info (with par_width and par_height)
// stands for; 0:0 for forbidden and reserved codes.
void pixel_aspect_ratio(const VolHeader& vol, int& w, int& h);

// Bits of vop_time_increment for a resolution: ceil(log2(resolution)), at least 1.
int time_increment_width(int32_t resolution);

// Moves r to the next start code prefix (or to the end of its bytes).
void next_start_code(BitReader& r);

}  // namespace corvimo
