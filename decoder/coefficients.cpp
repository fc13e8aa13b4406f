#include "decoder/coefficients.h"

#include "decoder/decoder_state.h"

namespace corvimo {

namespace {

using Lookup = const TcoefEntry* (*)(uint32_t);
using Limit = int (*)(int, int);

struct TcoefCode {
    Lookup lookup;
    int run_shift;
    int level_mask;
    Limit lmax;
    Limit rmax;
};

constexpr TcoefCode INTRA_CODE = {lookup_intra_tcoef, 6, 0x3F, intra_lmax, intra_rmax};
constexpr TcoefCode INTER_CODE = {lookup_inter_tcoef, 4, 0x0F, inter_lmax, inter_rmax};

template <size_t N1, size_t N2, size_t N3>
const TcoefEntry* lookup(uint32_t c, const std::array<TcoefEntry, N1>& first,
                         const std::array<TcoefEntry, N2>& second,
                         const std::array<TcoefEntry, N3>& third) {
    const TcoefEntry* e;
    if (c >= 512)
        e = &first[(c >> 5) - 16];
    else if (c >= 128)
        e = &second[(c >> 2) - 32];
    else if (c >= 8)
        e = &third[c - 8];
    else
        return nullptr;
    decoder_state.reader.skip(e->length);
    return e;
}

TcoefEvent unpack(const TcoefCode& code, int32_t value) {
    return {value >> 12 & 1, (value & 0xFFF) >> code.run_shift, value & code.level_mask};
}

int32_t signed_level(int32_t level) { return decoder_state.reader.read(1) ? -level : level; }

// An ordinary code after the escape's mode bits; the escape itself is invalid there.
bool lookup_event(const TcoefCode& code, TcoefEvent& event) {
    const TcoefEntry* e = code.lookup(decoder_state.reader.peek(12));
    if (!e || e->value == TCOEF_ESCAPE) return false;
    event = unpack(code, e->value);
    return true;
}

TcoefEvent decode_tcoef(const TcoefCode& code) {
    BitReader& r = decoder_state.reader;
    const TcoefEntry* e = code.lookup(r.peek(12));
    if (!e) return INVALID_TCOEF;
    TcoefEvent event;
    if (e->value != TCOEF_ESCAPE) {
        event = unpack(code, e->value);
        event.level = signed_level(event.level);
        return event;
    }
    uint32_t mode = r.peek(2);
    if (mode < 2) {
        r.skip(1);
        if (!lookup_event(code, event)) return INVALID_TCOEF;
        event.level = signed_level(event.level + code.lmax(event.last, event.run));
        return event;
    }
    r.skip(2);
    if (mode == 2) {
        if (!lookup_event(code, event)) return INVALID_TCOEF;
        event.run += code.rmax(event.last, event.level) + 1;
        event.level = signed_level(event.level);
        return event;
    }
    event.last = int32_t(r.read(1));
    event.run = int32_t(r.read(6));
    r.skip(1);
    int32_t level = int32_t(r.read(12));
    event.level = level & 0x800 ? level - 4096 : level;
    r.skip(1);
    return event;
}

} // namespace

int intra_lmax(int last, int run) {
    if (!last) {
        static constexpr int by_run[15] = {27, 10, 5, 4, 3, 3, 3, 3, 2, 2, 1, 1, 1, 1, 1};
        return run >= 0 && run < 15 ? by_run[run] : 0;
    }
    static constexpr int by_run[21] = {8, 3, 2, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    return run >= 0 && run < 21 ? by_run[run] : 0;
}

int inter_lmax(int last, int run) {
    if (!last) {
        static constexpr int by_run[11] = {12, 6, 4, 3, 3, 3, 3, 2, 2, 2, 2};
        return run < 0 ? 0 : run < 11 ? by_run[run] : run <= 26 ? 1 : 0;
    }
    return run == 0 ? 3 : run == 1 ? 2 : run >= 2 && run <= 40 ? 1 : 0;
}

int intra_rmax(int last, int level) {
    if (!last) {
        static constexpr int by_level[11] = {0, 14, 9, 7, 3, 2, 1, 1, 1, 1, 1};
        return level >= 1 && level < 11 ? by_level[level] : 0;
    }
    return level == 1 ? 20 : level == 2 ? 6 : level == 3 ? 1 : 0;
}

int inter_rmax(int last, int level) {
    if (!last) {
        static constexpr int by_level[7] = {0, 26, 10, 6, 2, 1, 1};
        return level >= 1 && level < 7 ? by_level[level] : 0;
    }
    return level == 1 ? 40 : level == 2 ? 1 : 0;
}

const TcoefEntry* lookup_intra_tcoef(uint32_t c) {
    return lookup(c, TCOEF_INTRA_1, TCOEF_INTRA_2, TCOEF_INTRA_3);
}

const TcoefEntry* lookup_inter_tcoef(uint32_t c) {
    return lookup(c, TCOEF_INTER_1, TCOEF_INTER_2, TCOEF_INTER_3);
}

TcoefEvent decode_intra_tcoef() { return decode_tcoef(INTRA_CODE); }
TcoefEvent decode_inter_tcoef() { return decode_tcoef(INTER_CODE); }

} // namespace corvimo
