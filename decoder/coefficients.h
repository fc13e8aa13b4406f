#pragma once
// Transform coefficient events: the intra and inter code tables with their three escapes.
#include <cstdint>

#include "decoder/vlc_tables.h"

namespace corvimo {

struct TcoefEvent {
    int32_t last;
    int32_t run;
    int32_t level;
};

constexpr TcoefEvent INVALID_TCOEF = {-1, -1, -1};

int intra_lmax(int last, int run);
int inter_lmax(int last, int run);
int intra_rmax(int last, int level);
int inter_rmax(int last, int level);

// The entry for the peeked 12-bit value c, its length consumed; nullptr for c < 8.
const TcoefEntry* lookup_intra_tcoef(uint32_t c);
const TcoefEntry* lookup_inter_tcoef(uint32_t c);

// One event, escapes included, consumed; INVALID_TCOEF for an invalid code.
TcoefEvent decode_intra_tcoef();
TcoefEvent decode_inter_tcoef();

} // namespace corvimo
