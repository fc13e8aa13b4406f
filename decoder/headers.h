#pragma once
// Readers of the two headers that may begin a frame: the VO/VOL header (optional) and the VOP
// header. read_vol_header and read_vop_header fill the header fields of decoder_state and end the
// process through decoder_exit when the stream uses a feature outside the decoder's subset;
// reach_vop_start and read_vop_start read from any reader and keep nothing.
#include <cstdint>

#include "decoder/bit_reader.h"
#include "decoder/vol_header.h"

namespace corvimo {

// The fields of a VOP header up to vop_coded.
struct VopStart {
    int32_t vop_coding_type = 0;
    int64_t seconds = 0;  // modulo_time_base: the ones before its 0
    int32_t vop_time_increment = 0;
    int32_t vop_coded = 0;
};

// Moves r over the stuffing byte, user data and group of VOP headers in front of a VOP header
// and past its start code: true there, false where another header (or the end) comes instead.
// A group of VOP header is read by group_of_vop (r at its start code) when given, else passed
// over.
bool reach_vop_start(BitReader& r, void (*group_of_vop)(BitReader&) = nullptr);
// Reads a VOP header's fields up to vop_coded, r just past its start code.
VopStart read_vop_start(BitReader& r, int32_t vop_time_increment_resolution);

// Moves the decoder's reader to the next start code prefix of the frame (or to its end).
void next_start_code();
// 1 when a VO/VOL header was read, 0 when the frame does not begin with one.
int read_vol_header();
// 1 when a VOP header was read (also for vop_coded 0), 0 when no vop_start_code is there.
int read_vop_header();

}  // namespace corvimo
