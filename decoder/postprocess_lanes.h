#pragma once
// The edge filter's arithmetic on ten rows of 16-bit lanes, one column of samples in each lane:
// O gives the vector type O::V and its operations (the SSE2 kernel), and what the kernels share
// (Changed). A file compiled for a wider instruction set includes it inside that region;
// everything here has internal linkage, so each file keeps its own code.
#include <immintrin.h>

#include <cstdint>

#include "decoder/kernels.h"

namespace corvimo {
namespace {

// The rows an edge filter call changed.
enum class Changed { none, edge_pair, all };

// The 16-bit lane arithmetic of a vector of Bytes bytes, through the compiler's vector types (the
// same instructions the intrinsics name); the kernels add what needs an instruction set's own
// words (any, all).
template <int Bytes>
struct LaneTypes;
template <>
struct LaneTypes<16> {
    using V = __m128i;
    typedef int16_t H __attribute__((vector_size(16)));
};

template <int Bytes>
struct VectorLanes {
    using V = typename LaneTypes<Bytes>::V;
    using H = typename LaneTypes<Bytes>::H;
    static H h(V a) { return (H)a; }
    static V set1(int v) { return (V)(H{} + int16_t(v)); }
    static V add(V a, V b) { return (V)(h(a) + h(b)); }
    static V sub(V a, V b) { return (V)(h(a) - h(b)); }
    template <int n>
    static V slli(V a) {
        return (V)(h(a) << n);
    }
    template <int n>
    static V srai(V a) {
        return (V)(h(a) >> n);
    }
    static V abs(V a) { return (V)(h(a) < 0 ? -h(a) : h(a)); }
    static V gt(V a, V b) { return (V)(h(a) > h(b)); }
    static V min(V a, V b) { return (V)(h(a) < h(b) ? h(a) : h(b)); }
    static V max(V a, V b) { return (V)(h(a) > h(b) ? h(a) : h(b)); }
    static V and_(V a, V b) { return (V)(h(a) & h(b)); }
    static V andnot(V a, V b) { return (V)(~h(a) & h(b)); }
    // (a + b + 1) >> 1
    static V avg(V a, V b) { return (V)((h(a) + h(b) + 1) >> 1); }
    // mask's lanes are all ones or all zeros.
    static V select(V mask, V a, V b) { return (V)((h(mask) & h(a)) | (~h(mask) & h(b))); }
    // m (>= 0, and 0 where a is 0) with the sign of a.
    static V with_sign_of(V m, V a) { return (V)(h(a) < 0 ? -h(m) : h(m)); }
};

template <class O>
[[gnu::always_inline]] inline typename O::V times2(typename O::V a) {
    return O::add(a, a);
}
template <class O>
[[gnu::always_inline]] inline typename O::V times5(typename O::V a) {
    return O::add(O::template slli<2>(a), a);
}

// The default mode's two rows, -1 and 0, of the lanes that are not flat (dc_mode clear) and whose
// edge component is below eight times their strength (the others keep v[4] and v[5]); any tells
// whether there is such a lane. v[1] .. v[8] are read.
template <class O>
struct EdgePair {
    typename O::V edge[2];
    bool any;
};

template <class O>
[[gnu::always_inline]] inline EdgePair<O> default_mode(const typename O::V* v, typename O::V qp,
                                                       typename O::V dc_mode) {
    using V = typename O::V;
    EdgePair<O> out{{v[4], v[5]}, false};
    if (O::all(dc_mode)) return out;
    const V a0 = O::add(times2<O>(O::sub(v[3], v[6])), times5<O>(O::sub(v[5], v[4])));
    const V abs0 = O::abs(a0);
    const V plain = O::andnot(dc_mode, O::gt(O::template slli<3>(qp), abs0));
    out.any = O::any(plain);
    if (!out.any) return out;
    const V a1 = O::add(times2<O>(O::sub(v[1], v[4])), times5<O>(O::sub(v[3], v[2])));
    const V a2 = O::add(times2<O>(O::sub(v[5], v[8])), times5<O>(O::sub(v[7], v[6])));
    const V m = O::min(abs0, O::min(O::abs(a1), O::abs(a2)));
    const V target = O::with_sign_of(m, a0);
    const V half = O::template srai<1>(O::sub(v[4], v[5]));
    const V zero = O::set1(0);
    V d = O::template srai<6>(O::add(times5<O>(O::sub(target, a0)), O::set1(32)));
    d = O::min(O::max(d, O::min(zero, half)), O::max(zero, half));
    out.edge[0] = O::select(plain, O::sub(v[4], d), v[4]);
    out.edge[1] = O::select(plain, O::add(v[5], d), v[5]);
    return out;
}

// Filters the edge between v[4] and v[5] (rows -5 .. 4) with the strength of each lane in qp, and
// hands the rows it changes, n = 1 .. 8 for rows -4 .. 3, to put(n, row) as they are made.
template <class O, class Put>
[[gnu::always_inline]] inline Changed deblock_lanes(const typename O::V* v, typename O::V qp,
                                                    Put&& put) {
    using V = typename O::V;
    V flat = O::set1(0);
    const V step = O::set1(DEBLOCK_FLAT_STEP + 1);
    for (int i = 0; i < 9; ++i) flat = O::sub(flat, O::gt(step, O::abs(O::sub(v[i], v[i + 1]))));
    const V dc_mode = O::gt(flat, O::set1(DEBLOCK_FLAT_COUNT - 1));
    V lo = v[1], hi = v[1];
    for (int i = 2; i <= 8; ++i) lo = O::min(lo, v[i]), hi = O::max(hi, v[i]);
    const V dc = O::and_(dc_mode, O::gt(times2<O>(qp), O::sub(hi, lo)));
    const EdgePair<O> plain = default_mode<O>(v, qp, dc_mode);
    if (!O::any(dc)) {
        if (!plain.any) return Changed::none;
        put(4, plain.edge[0]);
        put(5, plain.edge[1]);
        return Changed::edge_pair;
    }
    // DC-offset mode: the low-pass of rows -4 .. 3 as a tree of averages (kernels.h), the
    // ends extended by rows -5 and 4 where they are close, by rows -4 and 3 elsewhere.
    const V first = O::select(O::gt(qp, O::abs(O::sub(v[1], v[0]))), v[0], v[1]);
    const V last = O::select(O::gt(qp, O::abs(O::sub(v[8], v[9]))), v[9], v[8]);
    auto at = [&](int m) { return m < 1 ? first : m > 8 ? last : v[m]; };  // position m
    V pairs[9];  // pair m: positions m and m + 1, rounded down; first and last beyond them
    for (int m = 0; m <= 8; ++m) pairs[m] = O::template srai<1>(O::add(at(m), at(m + 1)));
    auto pair = [&](int m) { return m < 0 ? first : m > 8 ? last : pairs[m]; };
    const bool every = O::all(dc);
    for (int n = 1; n <= 8; ++n) {
        const V outer = O::avg(pair(n - 4), pair(n + 3));
        const V inner = O::avg(pair(n - 2), pair(n + 1));
        V row = O::template srai<1>(O::add(O::avg(outer, v[n]), inner));
        if (!every)
            row = O::select(dc, row, n == 4 ? plain.edge[0] : n == 5 ? plain.edge[1] : v[n]);
        put(n, row);
    }
    return Changed::all;
}

}  // namespace
}  // namespace corvimo
