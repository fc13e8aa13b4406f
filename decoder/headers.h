#pragma once
// Readers of the two headers that may begin a frame: the VO/VOL header (optional) and the VOP
// header. They fill the header fields of decoder_state and end the process through
// decoder_exit when the stream uses a feature outside the decoder's subset.
#include <cstdint>

namespace corvimo {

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

// The pixel aspect ratio w:h that aspect_ratio_info (with par_width and par_height) stands for;
// 0:0 for forbidden and reserved codes.
void pixel_aspect_ratio(int32_t aspect_ratio_info, int32_t par_width, int32_t par_height, int& w,
                        int& h);

// Bits of vop_time_increment for a resolution: ceil(log2(resolution)), at least 1.
int time_increment_width(int32_t resolution);

// Moves the reader to the next start code prefix of the frame (or to its end).
void next_start_code();
// 1 when a VO/VOL header was read, 0 when the frame does not begin with one.
int read_vol_header();
// 1 when a VOP header was read (also for vop_coded 0), 0 when no vop_start_code is there.
int read_vop_header();

}  // namespace corvimo
