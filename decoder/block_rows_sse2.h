#pragma once
// Rows of an 8 x 8 or 16 x 16 block in one SSE2 register, for the prediction kernels.
#include <cstdint>

#include "output/convert.h"

#if CORVIMO_X86
#include <emmintrin.h>

namespace corvimo {

// A row of `size` samples (8 or 16) in the low bytes of a register; nothing past them is read.
template <int size>
[[gnu::always_inline]] inline __m128i load_row(const uint8_t* p) {
    if constexpr (size == 8)
        return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    else
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// Writes the low `size` bytes of a register; nothing past them is written.
template <int size>
[[gnu::always_inline]] inline void store_row(uint8_t* p, __m128i v) {
    if constexpr (size == 8)
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
    else
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

}  // namespace corvimo

#endif
