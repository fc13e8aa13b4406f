#pragma once
// What a film's first frame says of its layer, read from its bytes alone: a probe touches no
// state of the decoder, so that it may run while another film plays.
#include <cstdint>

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

}  // namespace corvimo
