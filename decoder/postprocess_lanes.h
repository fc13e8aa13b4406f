#pragma once
// The edge filter's arithmetic on ten rows of 16-bit lanes, one column of samples in each lane,
// written once for every vector width: O gives the vector type O::V and its operations (the
// SSE2 and AVX2 kernels). A file that instantiates it for wider vectors includes it inside a
// region compiled for that instruction set; everything here has internal linkage, so each file
// keeps its own code.
#include "decoder/kernels.h"

namespace corvimo {
namespace {

// The rows an edge filter call changed.
enum class Changed { none, edge_pair, all };

template <class O>
[[gnu::always_inline]] inline typename O::V times2(typename O::V a) {
    return O::add(a, a);
}
template <class O>
[[gnu::always_inline]] inline typename O::V times5(typename O::V a) {
    return O::add(O::template slli<2>(a), a);
}

// The DC-offset mode's nine-tap low-pass of v[1..8] into out[1..8], in the lanes of dc.
template <class O>
[[gnu::always_inline]] inline void dc_offset_lanes(const typename O::V* v, typename O::V qp,
                                                   typename O::V dc, typename O::V* out) {
    using V = typename O::V;
    V ext[17];  // positions -4 .. 12
    const V first = O::select(O::gt(qp, O::abs(O::sub(v[1], v[0]))), v[0], v[1]);
    const V last = O::select(O::gt(qp, O::abs(O::sub(v[8], v[9]))), v[9], v[8]);
    for (int m = -4; m <= 12; ++m) ext[m + 4] = m < 1 ? first : m > 8 ? last : v[m];
    // The taps 1 1 2 2 4 2 2 1 1 are a sum over nine positions, one over five and twice the
    // centre; both sums slide along.
    // The nine-sum carries the rounding.
    V nine = O::add(ext[1], O::set1(8)), five = ext[3];  // positions -3 .. 4, -1 .. 2 at first
    for (int k = 2; k <= 8; ++k) nine = O::add(nine, ext[k]);
    for (int k = 4; k <= 6; ++k) five = O::add(five, ext[k]);
    const bool every = O::all(dc);
    for (int n = 1; n <= 8; ++n) {
        // ext[n + 4] is position n.
        nine = O::add(nine, ext[n + 8]);
        five = O::add(five, ext[n + 6]);
        const V sum = O::add(O::add(nine, five), O::add(ext[n + 4], ext[n + 4]));
        out[n] = O::template srai<4>(sum);
        if (!every) out[n] = O::select(dc, out[n], v[n]);
        nine = O::sub(nine, ext[n]);
        five = O::sub(five, ext[n + 2]);
    }
}

// Filters the edge between v[4] and v[5] (rows -5 .. 4) with the strength of each lane in qp;
// out[1..8] receives rows -4 .. 3 as filtered, of which the result says which changed.
template <class O>
[[gnu::always_inline]] inline Changed deblock_lanes(const typename O::V* v, typename O::V qp,
                                                    typename O::V* out) {
    using V = typename O::V;
    const V zero = O::set1(0);
    V flat = zero;
    const V step = O::set1(DEBLOCK_FLAT_STEP + 1);
    for (int i = 0; i < 9; ++i) flat = O::sub(flat, O::gt(step, O::abs(O::sub(v[i], v[i + 1]))));
    const V dc_mode = O::gt(flat, O::set1(DEBLOCK_FLAT_COUNT - 1));
    V lo = v[1], hi = v[1];
    for (int i = 2; i <= 8; ++i) lo = O::min(lo, v[i]), hi = O::max(hi, v[i]);
    const V dc = O::and_(dc_mode, O::gt(times2<O>(qp), O::sub(hi, lo)));
    for (int n = 1; n <= 8; ++n) out[n] = v[n];
    const bool any_dc = O::any(dc);
    if (any_dc) dc_offset_lanes<O>(v, qp, dc, out);
    bool any_plain = false;
    if (!O::all(dc_mode)) {
        // Default mode.
        const V a0 = O::add(times2<O>(O::sub(v[3], v[6])), times5<O>(O::sub(v[5], v[4])));
        const V abs0 = O::abs(a0);
        const V plain = O::andnot(dc_mode, O::gt(O::template slli<3>(qp), abs0));
        any_plain = O::any(plain);
        if (any_plain) {
            const V a1 = O::add(times2<O>(O::sub(v[1], v[4])), times5<O>(O::sub(v[3], v[2])));
            const V a2 = O::add(times2<O>(O::sub(v[5], v[8])), times5<O>(O::sub(v[7], v[6])));
            const V m = O::min(abs0, O::min(O::abs(a1), O::abs(a2)));
            const V target = O::select(O::gt(zero, a0), O::sub(zero, m), m);
            const V half = O::template srai<1>(O::sub(v[4], v[5]));
            V d = O::template srai<6>(O::add(times5<O>(O::sub(target, a0)), O::set1(32)));
            d = O::min(O::max(d, O::min(zero, half)), O::max(zero, half));
            out[4] = O::select(plain, O::sub(v[4], d), out[4]);
            out[5] = O::select(plain, O::add(v[5], d), out[5]);
        }
    }
    return any_dc ? Changed::all : any_plain ? Changed::edge_pair : Changed::none;
}

}  // namespace
}  // namespace corvimo
