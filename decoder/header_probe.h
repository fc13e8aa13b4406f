#pragma once
// What a film's first frame says of its layer, read from its bytes alone: a probe touches no
// state of the decoder, so that it may run while another film plays.
#include <cstdint>

#include "decoder/headers.h"
#include "decoder/vol_header.h"

namespace corvimo {

struct HeaderProbe {
    VolHeader vol;           // the VOL header's fields (up to a refused feature)
    bool vol_found = false;  // the bytes begin with a VO header (after those that may precede it)
    int refusal = 0;         // the decoder exit code that decoding the bytes ends in, or 0
};

// Reads the VO/VOL header that begins the bytes and, behind a whole one, the start of every VOP
// header: refusal is what the layer's header refuses, or what its coded VOPs do.
HeaderProbe probe_headers(const uint8_t* bytes, int32_t length);

// Hands the start of every VOP header from r's position to the end of its bytes to each (a
// callable taking a VopStart, true to go on), in order; vol is the layer's VOL header.
template <typename Each>
void for_each_vop_start(BitReader& r, const VolHeader& vol, Each each) {
    while (reach_vop_start(r)) {
        if (!each(read_vop_start(r, vol.vop_time_increment_resolution))) return;
        next_start_code(r);
    }
}

}  // namespace corvimo
