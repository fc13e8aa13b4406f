#pragma once
// YUV 4:2:0 to RGB565 straight into a destination of 16-bit pixels, in four layouts: plain,
// turned a quarter turn anticlockwise, doubled (each pixel 2 x 2), and turned and doubled.
// A destination line is P pixels long: width + line_skip in the plain and doubled layouts,
// height + line_skip in the turned ones. Pixels outside the lines and positions written stay
// as they were. The caller gives a destination that holds every line written.
#include <cstdint>

#if defined(__x86_64__)
#define CORVIMO_X86 1
#else
#define CORVIMO_X86 0
#endif

namespace corvimo {

using OutputConverter = void (*)(const uint8_t* luma, int luma_stride, const uint8_t* cb,
                                 const uint8_t* cr, int chroma_stride, uint16_t* destination,
                                 int width, int height, int line_skip);

// Output modes 5, 7, 8 and 9.
void convert_rgb565(const uint8_t* luma, int luma_stride, const uint8_t* cb, const uint8_t* cr,
                    int chroma_stride, uint16_t* destination, int width, int height, int line_skip);
void convert_rgb565_rotated(const uint8_t* luma, int luma_stride, const uint8_t* cb,
                            const uint8_t* cr, int chroma_stride, uint16_t* destination, int width,
                            int height, int line_skip);
void convert_rgb565_double(const uint8_t* luma, int luma_stride, const uint8_t* cb,
                           const uint8_t* cr, int chroma_stride, uint16_t* destination, int width,
                           int height, int line_skip);
void convert_rgb565_rotated_double(const uint8_t* luma, int luma_stride, const uint8_t* cb,
                                   const uint8_t* cr, int chroma_stride, uint16_t* destination,
                                   int width, int height, int line_skip);

// The four layouts (modes 5, 7, 8, 9 in that order) with the ITU-R BT.601 studio-swing colour
// conversion, rounded, and the same chroma siting.
extern const OutputConverter converters_bt601[4];

#if CORVIMO_X86
// BT.601 converters with SSE2, bit for bit.
extern const OutputConverter converters_bt601_sse2[4];
// The same four with SSE2, bit for bit.
extern const OutputConverter converters_sse2[4];
// The plain and doubled layouts with AVX2, bit for bit; only on a processor that has it.
void convert_rgb565_avx2(const uint8_t* luma, int luma_stride, const uint8_t* cb, const uint8_t* cr,
                         int chroma_stride, uint16_t* destination, int width, int height,
                         int line_skip);
void convert_rgb565_double_avx2(const uint8_t* luma, int luma_stride, const uint8_t* cb,
                                const uint8_t* cr, int chroma_stride, uint16_t* destination,
                                int width, int height, int line_skip);
// The plain and doubled BT.601 layouts with AVX2, bit for bit.
void convert_bt601_avx2(const uint8_t* luma, int luma_stride, const uint8_t* cb, const uint8_t* cr,
                        int chroma_stride, uint16_t* destination, int width, int height,
                        int line_skip);
void convert_bt601_double_avx2(const uint8_t* luma, int luma_stride, const uint8_t* cb,
                               const uint8_t* cr, int chroma_stride, uint16_t* destination,
                               int width, int height, int line_skip);
#endif

}  // namespace corvimo
