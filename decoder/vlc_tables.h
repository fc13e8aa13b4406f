#pragma once
// The lookup tables of the variable-length codes, built at compile time from the code lists.
// Each table is indexed by a fixed number of the next bits of the stream; a code shorter than
// that width fills every entry that begins with it.
#include <array>
#include <cstddef>
#include <cstdint>

#include "decoder/tables/code_tables.h"

namespace corvimo {

struct VlcEntry {
    int32_t value;
    int32_t length;
};

// One transform coefficient code, a byte a field so that the block loop takes each with one
// load: shift is the code's length plus one (the sign bit that follows an ordinary code), 0 for
// the values below 8 that begin no code; level 0 marks the escape (every ordinary code has a level
// of 1 or more).
struct TcoefEntry {
    uint8_t shift;
    uint8_t run;
    uint8_t level;
    uint8_t last;
    constexpr int length() const { return shift - 1; }
};
static_assert(sizeof(TcoefEntry) == 4);

namespace vlc_detail {

// Puts (value, length) into every entry of table whose index (plus first) is a width-bit string
// beginning with the code.
template <std::size_t N>
constexpr void fill(std::array<VlcEntry, N>& table, int width, int first, code_lists::Code code,
                    int32_t value, int32_t length) {
    if (code.length > width) return;
    int lo = int(code.bits << (width - code.length));
    int hi = int((code.bits + 1) << (width - code.length));
    for (int x = lo; x < hi; ++x)
        if (x >= first && x < first + int(N)) table[std::size_t(x - first)] = {value, length};
}

template <std::size_t N>
constexpr std::array<VlcEntry, N> invalid_table() {
    std::array<VlcEntry, N> t{};
    for (auto& e : t) e = {-1, 0};
    return t;
}

template <std::size_t N, typename List>
constexpr std::array<VlcEntry, N> mcbpc_table(const List& list, int width) {
    auto t = invalid_table<N>();
    for (const auto& c : list) fill(t, width, 0, c.code, c.mb_type | c.cbpc << 4, c.code.length);
    return t;
}

constexpr std::array<VlcEntry, 48> cbpy_table() {
    auto t = invalid_table<48>();
    for (const auto& c : code_lists::CBPY) fill(t, 6, 0, c.code, c.intra, c.code.length);
    return t;
}

// The motion code tables are indexed by the 12 bits after the code's first bit (a 0), and the
// length counts the bits after it.
template <std::size_t N>
constexpr std::array<VlcEntry, N> mvd_table(int width, int first) {
    auto t = invalid_table<N>();
    for (const auto& c : code_lists::MVD) {
        if (c.code.length < 2) continue;
        code_lists::Code rest{c.code.bits & ((1u << (c.code.length - 1)) - 1), c.code.length - 1};
        fill(t, width, first, rest, c.motion_code, rest.length);
    }
    return t;
}

template <typename List>
constexpr std::array<TcoefEntry, 4096> tcoef_table(const List& list) {
    std::array<TcoefEntry, 4096> t{};
    for (const auto& c : list) {
        const int lo = int(c.code.bits << (12 - c.code.length));
        const int hi = int((c.code.bits + 1) << (12 - c.code.length));
        const bool escape = c.last < 0;
        for (int x = lo; x < hi; ++x)
            t[std::size_t(x)] = {uint8_t(c.code.length + 1), uint8_t(escape ? 0 : c.run),
                                 uint8_t(escape ? 0 : c.level), uint8_t(escape ? 0 : c.last)};
    }
    return t;
}

}  // namespace vlc_detail

// MCBPC of I-VOPs, by the first 6 of the next 9 bits; value mb_type | cbpc << 4.
inline constexpr auto MCBPC_I_TABLE = vlc_detail::mcbpc_table<32>(code_lists::MCBPC_I, 6);
// MCBPC of P-VOPs, by the next 9 bits; entry 1 is the stuffing code (255).
inline constexpr auto MCBPC_P_TABLE = vlc_detail::mcbpc_table<256>(code_lists::MCBPC_P, 9);
// CBPY by the next 6 bits, with the intra value.
inline constexpr auto CBPY_TABLE = vlc_detail::cbpy_table();
// Motion codes: A by (x >> 8) - 2, B by (x >> 2) - 32, C by x - 4.
inline constexpr auto MVD_TABLE_A = vlc_detail::mvd_table<14>(4, 2);
inline constexpr auto MVD_TABLE_B = vlc_detail::mvd_table<96>(10, 32);
inline constexpr auto MVD_TABLE_C = vlc_detail::mvd_table<124>(12, 4);
inline constexpr int32_t DQUANT_TABLE[4] = {-1, -2, 1, 2};

// Transform coefficients, by the next 12 bits.
inline constexpr auto TCOEF_INTRA_TABLE = vlc_detail::tcoef_table(code_lists::TCOEF_INTRA);
inline constexpr auto TCOEF_INTER_TABLE = vlc_detail::tcoef_table(code_lists::TCOEF_INTER);

// The ordinary events that begin in the next 12 bits with their sign bits: the first, and when it
// is not the last, the one after it if its code and sign lie in the 12 bits too. One 32-bit value:
// the bits both take in bits 0 .. 3 (0 when the first is an escape, an invalid code or too long
// for the 12 bits, which go through TcoefEntry), each event's run plus one in 4 .. 9 and
// 10 .. 15 (0 for the second when there is none), last in 16 and the signed levels in 20 .. 25
// and 26 .. 31. With no second event, the second level repeats the first: the second store then
// writes the first coefficient again.
struct TcoefPair {
    uint32_t packed;
    constexpr int shift() const { return int(packed & 15); }
    constexpr int step1() const { return int(packed >> 4) & 63; }
    constexpr int step2() const { return int(packed >> 10) & 63; }
    constexpr bool last() const { return (packed >> 16) & 1; }
    constexpr int32_t level1() const { return int32_t(packed << 6) >> 26; }
    constexpr int32_t level2() const { return int32_t(packed) >> 26; }
};

namespace vlc_detail {

// The signed level of the ordinary code of entry e that begins at bit 11 - first of x, and
// whether its code and sign fit in the bits there.
constexpr bool fits(const TcoefEntry& e, int first) {
    return e.level != 0 && e.shift + first <= 12;
}
constexpr int32_t signed_level(const TcoefEntry& e, uint32_t x, int first) {
    const bool negative = (x >> (12 - first - e.shift)) & 1;
    return negative ? -int32_t(e.level) : int32_t(e.level);
}

constexpr uint32_t pack_pair(int shift, int step1, int step2, bool last, int32_t level1,
                             int32_t level2) {
    return uint32_t(shift) | uint32_t(step1) << 4 | uint32_t(step2) << 10 | uint32_t(last) << 16 |
           (uint32_t(level1) & 63) << 20 | (uint32_t(level2) & 63) << 26;
}

constexpr std::array<TcoefPair, 4096> tcoef_pair_table(const std::array<TcoefEntry, 4096>& one) {
    std::array<TcoefPair, 4096> t{};
    for (uint32_t x = 0; x < 4096; ++x) {
        const TcoefEntry& a = one[x];
        if (!fits(a, 0) || a.level > 31) continue;
        const int32_t level = signed_level(a, x, 0);
        const TcoefEntry& b = one[(x << a.shift) & 0xFFF];
        if (a.last || !fits(b, a.shift) || b.level > 31) {
            t[x].packed = pack_pair(a.shift, a.run + 1, 0, a.last, level, level);
            continue;
        }
        t[x].packed = pack_pair(a.shift + b.shift, a.run + 1, b.run + 1, b.last, level,
                                signed_level(b, x, a.shift));
    }
    return t;
}

constexpr std::array<uint8_t, 4096> pair_shifts(const std::array<TcoefPair, 4096>& pairs) {
    std::array<uint8_t, 4096> t{};
    for (size_t x = 0; x < 4096; ++x) t[x] = uint8_t(pairs[x].shift());
    return t;
}

}  // namespace vlc_detail

inline constexpr auto TCOEF_INTRA_PAIRS = vlc_detail::tcoef_pair_table(TCOEF_INTRA_TABLE);
inline constexpr auto TCOEF_INTER_PAIRS = vlc_detail::tcoef_pair_table(TCOEF_INTER_TABLE);
// The pairs' shifts again, one byte each: loaded on their own, they reach the bit position
// without the step that takes them out of the pair.
inline constexpr auto TCOEF_INTRA_PAIR_SHIFTS = vlc_detail::pair_shifts(TCOEF_INTRA_PAIRS);
inline constexpr auto TCOEF_INTER_PAIR_SHIFTS = vlc_detail::pair_shifts(TCOEF_INTER_PAIRS);

using code_lists::ALT_HORIZONTAL_SCAN;
using code_lists::ALT_VERTICAL_SCAN;
using code_lists::ZIGZAG_SCAN;

}  // namespace corvimo
