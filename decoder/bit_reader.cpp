#include "decoder/bit_reader.h"

#include "decoder/decoder_state.h"

namespace corvimo {

void byte_align() { macroblock_state->reader.align(); }

namespace {

// Bits of stuffing before the next byte-aligned field: up to the byte boundary, or the stuffing
// byte 01111111 on a boundary.
int stuffing_length() {
    const BitReader& r = macroblock_state->reader;
    if (r.bit_offset == 0) return r.peek(8) == 0x7F ? 8 : 0;
    return 8 - r.bit_offset;
}

}  // namespace

uint32_t nextbits_bytealigned(int n) {
    const BitReader& r = macroblock_state->reader;
    uint32_t v = r.peek(stuffing_length() + n);
    return n >= 32 ? v : v & ((1u << n) - 1);
}

bool stuffing_follows() {
    const BitReader& r = macroblock_state->reader;
    if (r.bit_offset == 0) return true;
    const int n = 8 - r.bit_offset;
    return r.peek(n) == (1u << (n - 1)) - 1;
}

void skip_stuffing() { macroblock_state->reader.skip(stuffing_length()); }

}  // namespace corvimo
