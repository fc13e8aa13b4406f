#include "decoder/coefficients.h"

#include "decoder/decoder_state.h"

namespace corvimo {

namespace {

using Limit = int (*)(int, int);

struct TcoefCode {
    const std::array<TcoefEntry, 4096>& table;
    Limit lmax;
    Limit rmax;
};

constexpr TcoefCode INTRA_CODE = {TCOEF_INTRA_TABLE, intra_lmax, intra_rmax};
constexpr TcoefCode INTER_CODE = {TCOEF_INTER_TABLE, inter_lmax, inter_rmax};

const TcoefEntry* lookup(BitReader& r, uint32_t c, const std::array<TcoefEntry, 4096>& table) {
    const TcoefEntry* e = &table[c & 0xFFF];
    if (e->length == 0) return nullptr;
    r.skip(e->length);
    return e;
}

int32_t signed_level(BitReader& r, int32_t level) { return r.read(1) ? -level : level; }

// An ordinary code after the escape's mode bits; the escape itself is invalid there.
bool lookup_event(BitReader& r, const TcoefCode& code, TcoefEvent& event) {
    const TcoefEntry* e = lookup(r, r.peek(12), code.table);
    if (!e || e->level == 0) return false;
    event = {e->last, e->run, e->level};
    return true;
}

// The three escape modes, after the escape code itself.
TcoefEvent decode_escape(BitReader& r, const TcoefCode& code) {
    r.skip(7);
    TcoefEvent event;
    uint32_t mode = r.peek(2);
    if (mode < 2) {
        r.skip(1);
        if (!lookup_event(r, code, event)) return INVALID_TCOEF;
        event.level = signed_level(r, event.level + code.lmax(event.last, event.run));
        return event;
    }
    r.skip(2);
    if (mode == 2) {
        if (!lookup_event(r, code, event)) return INVALID_TCOEF;
        event.run += code.rmax(event.last, event.level) + 1;
        event.level = signed_level(r, event.level);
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

}  // namespace

int intra_lmax(int last, int run) {
    if (!last) {
        static constexpr int by_run[15] = {27, 10, 5, 4, 3, 3, 3, 3, 2, 2, 1, 1, 1, 1, 1};
        return run >= 0 && run < 15 ? by_run[run] : 0;
    }
    static constexpr int by_run[21] = {8, 3, 2, 2, 2, 2, 2, 1, 1, 1, 1,
                                       1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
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
    return lookup(decoder_state.reader, c, TCOEF_INTRA_TABLE);
}
const TcoefEntry* lookup_inter_tcoef(uint32_t c) {
    return lookup(decoder_state.reader, c, TCOEF_INTER_TABLE);
}

namespace tcoef_detail {

TcoefEvent decode_intra_escape(BitReader& r) { return decode_escape(r, INTRA_CODE); }
TcoefEvent decode_inter_escape(BitReader& r) { return decode_escape(r, INTER_CODE); }

}  // namespace tcoef_detail

}  // namespace corvimo
