#include "decoder/bit_reader.h"

#include "decoder/decoder_state.h"

namespace corvimo {

void byte_align() {
    BitReader& r = decoder_state.reader;
    if (r.bit_offset != 0) r.skip(8 - r.bit_offset);
}

uint32_t nextbits_bytealigned(int n) {
    const BitReader& r = decoder_state.reader;
    int s;
    if (r.bit_offset == 0)
        s = r.peek(8) == 0x7F ? 8 : 0;
    else
        s = 8 - r.bit_offset;
    uint32_t v = r.peek(s + n);
    return n >= 32 ? v : v & ((1u << n) - 1);
}

} // namespace corvimo
