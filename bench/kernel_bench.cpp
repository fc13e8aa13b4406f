// Nanoseconds per call of every kernel, at every level the processor runs, side by side.
#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "decoder/idct.h"
#include "decoder/kernels.h"

namespace corvimo {
namespace {

using Block = std::array<int16_t, 64>;

// A typical coded block: a DC and a few low-frequency terms; and a DC-only block.
Block coded_block() {
    // The braces zero all 64 terms, and the 19 values listed below fill only indices 0 to 18, so
    // everything from the fourth row on stays 0. Without the braces those terms would hold
    // indeterminate values.
    Block b{};
    const int16_t terms[] = {600, -45, 30, 12, -8, 0, 0, 3, 20, -14, 6, 0, 0, 0, 0, 0, -9, 5, 2};
    std::memcpy(b.data(), terms, sizeof terms);
    return b;
}

// A block with every term set: the transform's full path (the coded block's terms all lie in
// its first three rows).
Block dense_block() {
    Block b;
    // The remainder runs from 0 to 60, so the terms lie between -30 and 30: i = 1 gives 37 - 30 =
    // 7, i = 2 gives 74 % 61 - 30 = -17. The pattern is fixed, so each level transforms the same
    // block. Term 0 is then replaced by a large DC.
    for (int i = 0; i < 64; ++i) b[size_t(i)] = int16_t((i * 37) % 61 - 30);
    b[0] = 500;
    return b;
}

Block dc_block() {
    Block b{};
    b[0] = 1024;
    return b;
}

std::vector<uint8_t> random_bytes(size_t n) {
    // The seed is fixed and the generator's sequence is set by the standard, so each call with the
    // same n returns the same bytes, and the levels are compared on equal input.
    std::mt19937 rng(42);
    std::vector<uint8_t> v(n);
    for (auto& x : v) x = uint8_t(rng());
    return v;
}

// Registers one set of benchmarks for the kernels in k, with the level as the last part of each
// name so that a filter can pick one level. Nothing is timed here: the lambdas run later, from
// main, after this function has returned. They therefore hold copies of the function pointers,
// blocks and sizes they need; a capture by reference to a local would dangle.
void register_level(const std::string& level, const DecoderKernels& k) {
    // Three blocks times two transforms, giving names such as idct_8x8/coded/sse2 and
    // idct_8x8_paired/dc_only/sse2.
    for (auto [name, source] :
         {std::pair{"coded", coded_block()}, std::pair{"dense", dense_block()},
          std::pair{"dc_only", dc_block()}})
        for (auto [kind, idct] :
             {std::pair{"idct_8x8/", k.idct_8x8}, std::pair{"idct_8x8_paired/", k.idct_8x8_paired}})
            benchmark::RegisterBenchmark((kind + std::string(name) + "/" + level).c_str(),
                                         [fn = idct, source](benchmark::State& state) {
                                             Block b;
                                             for (auto _ : state) {
                                                 // The kernel is handed b alone, so without this
                                                 // reload each call would start from whatever the
                                                 // call before left there. The 128-byte copy is part
                                                 // of the measured time, equally at each level.
                                                 b = source;
                                                 fn(b.data());
                                                 // Makes the compiler treat b as used, so that the
                                                 // work on it cannot be dropped as dead.
                                                 benchmark::DoNotOptimize(b);
                                             }
                                         });
    benchmark::RegisterBenchmark(("dequantize_idct_put/coded/" + level).c_str(),
                                 [fn = k.dequantize_idct_put](benchmark::State& state) {
                                     const Block source = coded_block();
                                     Block b;
                                     // Eight rows at the stride of 24 passed below. The last row
                                     // of the block starts at byte 168 and ends before 176, inside
                                     // the 192 bytes.
                                     std::array<uint8_t, 8 * 24> pixels{};
                                     for (auto _ : state) {
                                         b = source;
                                         fn(b.data(), pixels.data(), 24, 7);
                                         benchmark::DoNotOptimize(pixels);
                                     }
                                 });
    benchmark::RegisterBenchmark(("dequantize_weighted/coded/" + level).c_str(),
                                 [fn = k.dequantize_weighted](benchmark::State& state) {
                                     const Block source = coded_block();
                                     std::array<uint8_t, 64> matrix;
                                     // Weights rise from 16 at index 0 to 16 + 63 / 2 = 47 at
                                     // index 63. The matrix is built before the timed loop and so
                                     // costs the figure nothing.
                                     for (int i = 0; i < 64; ++i) matrix[i] = uint8_t(16 + i / 2);
                                     Block b;
                                     for (auto _ : state) {
                                         b = source;
                                         fn(b.data(), matrix.data(), 7, 1);
                                         benchmark::DoNotOptimize(b);
                                     }
                                 });
    benchmark::RegisterBenchmark(("dequantize_idct_add/coded/" + level).c_str(),
                                 [fn = k.dequantize_idct_add](benchmark::State& state) {
                                     const Block source = coded_block();
                                     std::array<uint8_t, 64> matrix;
                                     for (int i = 0; i < 64; ++i) matrix[i] = uint8_t(16 + i / 2);
                                     std::vector<uint8_t> pixels = random_bytes(784 * 8);
                                     Block b;
                                     for (auto _ : state) {
                                         b = source;
                                         // Offset 33 is odd, so the rows do not start on a vector
                                         // boundary relative to the buffer. The eighth row ends at
                                         // 33 + 7 * 784 + 8 = 5529, within the 6272 bytes. Only
                                         // the block is restored before each call; the pixels keep
                                         // what the last call wrote.
                                         fn(b.data(), pixels.data() + 33, 784, matrix.data(), 3);
                                         // The output is on the heap, so a memory clobber is used
                                         // to make the compiler assume the pixels written are read
                                         // by someone.
                                         benchmark::ClobberMemory();
                                     }
                                 });
    for (auto [name, fn] :
         {std::pair{"put_block", k.put_block}, std::pair{"add_block", k.add_block}}) {
        benchmark::RegisterBenchmark((std::string(name) + "/" + level).c_str(),
                                     [fn](benchmark::State& state) {
                                         // These two kernels take the block through a const
                                         // pointer, so one copy serves all iterations and the loop
                                         // times the call without a reload.
                                         const Block b = coded_block();
                                         std::vector<uint8_t> pixels = random_bytes(784 * 8);
                                         for (auto _ : state) {
                                             fn(b.data(), pixels.data() + 33, 784);
                                             benchmark::ClobberMemory();
                                         }
                                     });
    }
    for (auto [name, fn] :
         {std::pair{"idct_put", k.idct_put[0]}, std::pair{"idct_put_paired", k.idct_put[1]},
          std::pair{"idct_add", k.idct_add[0]}, std::pair{"idct_add_paired", k.idct_add[1]}})
        for (auto [kind, source] :
             {std::pair{"/coded/", coded_block()}, std::pair{"/dense/", dense_block()}}) {
            benchmark::RegisterBenchmark((std::string(name) + kind + level).c_str(),
                                         [fn, source](benchmark::State& state) {
                                             std::vector<uint8_t> pixels = random_bytes(784 * 8);
                                             Block b;
                                             for (auto _ : state) {
                                                 // Unlike put_block and add_block above, these
                                                 // kernels get a writable block, so it is refilled
                                                 // before each call.
                                                 b = source;
                                                 fn(b.data(), pixels.data() + 33, 784);
                                                 benchmark::ClobberMemory();
                                             }
                                         });
        }
    // The table index packs four choices: bit 3 the block size, bit 2 the r flag, bit 1 hy and bit
    // 0 hx. For example i = 13, binary 1101, is named predict/16_r1_hy0_hx1. A change to the order
    // of k.predict must be matched here, or the names will label the wrong kernels.
    for (int i = 0; i < 16; ++i) {
        const std::string name =
            "predict/" + std::to_string(i & 8 ? 16 : 8) + "_r" + std::to_string((i >> 2) & 1) +
            "_hy" + std::to_string((i >> 1) & 1) + "_hx" + std::to_string(i & 1) + "/" + level;
        benchmark::RegisterBenchmark(name.c_str(), [fn = k.predict[i]](benchmark::State& state) {
            // Twenty rows for a block of at most 16 that starts in row 1: one spare row above and
            // three below, so a kernel that reads a row or column past the block stays inside the
            // buffer.
            const std::vector<uint8_t> src = random_bytes(784 * 20);
            std::vector<uint8_t> dst(784 * 20);
            for (auto _ : state) {
                // Source column 35 and destination column 32 differ on purpose of alignment: the
                // two pointers never share the same offset within a vector.
                fn(src.data() + 784 + 35, dst.data() + 784 + 32, 784);
                benchmark::ClobberMemory();
            }
        });
    }
    // Quarter-sample prediction at three fractions: rows only, columns only, and both.
    for (int size : {0, 1})
        for (auto [fx, fy] : {std::pair{1, 0}, std::pair{0, 3}, std::pair{3, 1}}) {
            // Here the table index is simply 0 for 8 and 1 for 16, and the fractions go in as
            // arguments, as in predict_quarter/16_fx3_fy1. The last argument stays 0 in all six
            // cases.
            const std::string name = "predict_quarter/" + std::to_string(size ? 16 : 8) + "_fx" +
                                     std::to_string(fx) + "_fy" + std::to_string(fy) + "/" + level;
            benchmark::RegisterBenchmark(
                name.c_str(), [fn = k.predict_quarter[size], fx, fy](benchmark::State& state) {
                    const std::vector<uint8_t> src = random_bytes(784 * 20);
                    std::vector<uint8_t> dst(784 * 20);
                    for (auto _ : state) {
                        fn(src.data() + 784 + 35, dst.data() + 784 + 32, 784, fx, fy, 0);
                        benchmark::ClobberMemory();
                    }
                });
        }
    benchmark::RegisterBenchmark(
        ("pad_plane/720x576/" + level).c_str(), [fn = k.pad_plane](benchmark::State& state) {
            // A 720 x 576 picture with 32 samples of border on each side: 720 + 64 = 784 and 576 +
            // 64 = 640.
            const int stride = 784, rows = 640;
            std::vector<uint8_t> plane = random_bytes(size_t(stride) * rows);
            for (auto _ : state) {
                // The pointer is to the picture's first sample, past the 32 border rows and 32
                // border columns, and rows - 64 is the picture height of 576. The border must
                // exist in the buffer on all four sides.
                fn(plane.data() + 32 * stride + 32, stride, rows, 32, 0, rows - 64);
                benchmark::ClobberMemory();
            }
        });
    // Each converter as playback uses it on the 320 x 240 frame buffer: the doubled layouts
    // from a picture of half the size.
    const char* names[4] = {"rgb565", "rgb565_rotated", "rgb565_double", "rgb565_rotated_double"};
    for (int family = 0; family < 2; ++family)
        for (int mode = 0; mode < 4; ++mode) {
            // The size is that of the source picture: 320 x 240, 240 x 320, 160 x 120 and 120 x
            // 160 for modes 0 to 3. In the rotated modes, 1 and 3, width and height change places.
            const int width = mode == 0 ? 320 : mode == 1 ? 240 : mode == 2 ? 160 : 120;
            const int height = mode == 0 ? 240 : mode == 1 ? 320 : mode == 2 ? 120 : 160;
            // Rotated pictures lay their height along the 320-pixel line, so the height is
            // subtracted there. The result is 0 for modes 0 and 1 and 160 for modes 2 and 3; it is
            // worked out from the undoubled size.
            const int line_skip = (mode == 0 || mode == 2) ? 320 - width : 320 - height;
            benchmark::RegisterBenchmark(
                ((family ? "convert_bt601/" : "convert/") + std::string(names[mode]) + "/" + level)
                    .c_str(),
                [fn = family ? k.convert_bt601[mode] : k.convert[mode], width, height,
                 line_skip](benchmark::State& state) {
                    const int luma_stride = width + 64, chroma_stride = luma_stride / 2;
                    const auto y = random_bytes(size_t(luma_stride) * height);
                    // Chroma has half the stride and half the rows: for mode 0 that is 192 * 240 /
                    // 2 = 23040 bytes. One buffer stands in for both chroma planes in the call
                    // below.
                    const auto c = random_bytes(size_t(chroma_stride) * height / 2);
                    std::vector<uint16_t> frame(320 * 240);
                    for (auto _ : state) {
                        fn(y.data(), luma_stride, c.data(), c.data(), chroma_stride, frame.data(),
                           width, height, line_skip);
                        benchmark::ClobberMemory();
                    }
                    // Counts source pixels, not pixels written, so a doubled mode reports 160 *
                    // 120 = 19200 per call although the frame buffer holds 76800.
                    state.SetItemsProcessed(state.iterations() * width * height);
                });
        }
    // The post-processing kernels over one 720 x 576 luma plane: every horizontal block edge,
    // every vertical one band by band, every block deringed, one transpose. Blocks of a few levels, so that both edge modes run.
    const int width = 720, height = 576, stride = 784;
    // Builds a plane of 8-column stripes at 96, 104 and 112 with noise of 0 to 3 on top: a sample
    // in column 20 has 20 / 8 % 3 = 2 and lands between 112 and 115. The step depends on the
    // column alone. The two extra rows let the kernels that start at row 1 have a row above and a
    // row below the picture.
    auto blocky = [=] {
        std::vector<uint8_t> plane = random_bytes(size_t(stride) * (height + 2));
        for (size_t i = 0; i < plane.size(); ++i)
            plane[i] = uint8_t(96 + (plane[i] & 3) + 8 * ((i % stride) / 8 % 3));
        return plane;
    };
    // One strength for each 8 columns of the stride, 98 in all, of which a call uses the first 720
    // / 8 = 90. The lambdas below capture it by value, as it is gone by the time they run.
    const std::vector<uint8_t> strengths(stride / 8, 6);
    benchmark::RegisterBenchmark(("postprocess/deblock_plane/" + level).c_str(),
                                 [=, fn = k.postprocess.deblock_edge](benchmark::State& state) {
                                     std::vector<uint8_t> plane = blocky();
                                     for (auto _ : state) {
                                         // Starts at 8 because row 0 has no block above it, and
                                         // ends at 568, which makes 71 edges of 90 blocks each.
                                         for (int e = 8; e < height; e += 8)
                                             fn(plane.data() + e * stride, stride, width / 8,
                                                strengths.data());
                                         benchmark::ClobberMemory();
                                     }
                                     state.SetItemsProcessed(state.iterations() * width * height);
                                 });
    benchmark::RegisterBenchmark(("postprocess/dering_plane/" + level).c_str(),
                                 [=, fn = k.postprocess.dering_row](benchmark::State& state) {
                                     const std::vector<uint8_t> plane = blocky();
                                     std::vector<uint8_t> out(plane.size());
                                     for (auto _ : state) {
                                         // 72 rows of blocks, shifted by one row and 8 columns
                                         // into the plane. The last covers rows 569 to 576,
                                         // leaving row 577 as the spare one below.
                                         for (int y = 0; y < height; y += 8)
                                             fn(plane.data() + (y + 1) * stride + 8, stride,
                                                out.data() + (y + 1) * stride + 8, stride,
                                                width / 8, strengths.data());
                                         benchmark::ClobberMemory();
                                     }
                                     state.SetItemsProcessed(state.iterations() * width * height);
                                 });
    benchmark::RegisterBenchmark(("postprocess/deblock_bands/" + level).c_str(),
                                 [=, fn = k.postprocess.deblock_band](benchmark::State& state) {
                                     const std::vector<uint8_t> plane = blocky();
                                     std::vector<uint8_t> out(plane.size()),
                                         scratch(size_t(width) * 32);
                                     // A 32-row band holds 4 rows of 90 blocks, so it needs 360
                                     // strengths.
                                     const std::vector<uint8_t> band_strengths(4 * width / 8, 6);
                                     for (auto _ : state) {
                                         // The height is 18 * 32 exactly, so each band is full.
                                         // With a height that is not a multiple of 32, the fixed
                                         // 32 passed below would run past the picture.
                                         for (int top = 0; top < height; top += 32)
                                             fn(plane.data() + (top + 1) * stride + 8, stride,
                                                out.data() + (top + 1) * stride + 8, stride, width,
                                                32, band_strengths.data(), scratch.data());
                                         benchmark::ClobberMemory();
                                     }
                                     state.SetItemsProcessed(state.iterations() * width * height);
                                 });
    benchmark::RegisterBenchmark(("postprocess/transpose_plane/" + level).c_str(),
                                 [=, fn = k.postprocess.transpose](benchmark::State& state) {
                                     const std::vector<uint8_t> plane = blocky();
                                     std::vector<uint8_t> out(size_t(width) * height);
                                     for (auto _ : state) {
                                         // The output is packed and turned on its side, so its
                                         // stride is the picture's height, 576, and it has 720
                                         // rows.
                                         fn(plane.data(), stride, out.data(), height, width,
                                            height);
                                         benchmark::ClobberMemory();
                                     }
                                     state.SetItemsProcessed(state.iterations() * width * height);
                                 });
}

}  // namespace
}  // namespace corvimo

int main(int argc, char** argv) {
    using namespace corvimo;
    build_idct_clip();
    register_level("portable", reference_kernels());
    // Levels are compared by order, so a processor with AVX2 is measured at all three levels. The
    // test must come before registering: running a level the processor lacks would stop the
    // program on an illegal instruction.
    if (processor_kernel_level() >= KernelLevel::sse2)
        register_level("sse2", kernels_for_level(KernelLevel::sse2));
    if (processor_kernel_level() >= KernelLevel::avx2)
        register_level("avx2", kernels_for_level(KernelLevel::avx2));
    // Takes the library's own flags, such as the filter, out of argv. It must precede the run,
    // which is where the registered lambdas are finally called.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
