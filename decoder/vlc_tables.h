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

using code_lists::ALT_HORIZONTAL_SCAN;
using code_lists::ALT_VERTICAL_SCAN;
using code_lists::ZIGZAG_SCAN;

}  // namespace corvimo
