// Nanoseconds per block of the coefficient decoding loop, through the decoder's own functions:
// the events of one block (intra and inter codes), the intra block's dequantisation, and the whole
// inter block (events, dequantisation and inverse DCT). The bitstream is a fixed run of blocks
// made from the code lists, each ending with a `last` event, as a coded P-VOP at a middling
// quantiser carries them: a few events per block, mostly short codes.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "decoder/blocks.h"
#include "decoder/coefficients.h"
#include "decoder/decoder.h"
#include "decoder/decoder_state.h"
#include "decoder/idct.h"
#include "decoder/kernels.h"

namespace corvimo {
namespace {

template <size_t N>
using Codes = code_lists::TcoefCode[N];

class BitWriter {
public:
    void put(uint32_t bits, int length) {
        for (int i = length - 1; i >= 0; --i) {
            if (used_ % 8 == 0) bytes_.push_back(0);
            if (bits >> i & 1) bytes_.back() |= uint8_t(0x80 >> (used_ % 8));
            ++used_;
        }
    }
    std::vector<uint8_t> bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
    long used_ = 0;
};

// The shape of a run of blocks: 1 to max_events events each, every code at most max_length bits
// long, and (for intra blocks whose DC has its own code) the events starting at position first.
struct BlockShape {
    int max_events = 8;
    int max_length = 9;
    int first = 0;
};

// `blocks` blocks of the given shape, the runs kept inside the block; each code followed by its
// sign bit.
template <size_t N>
std::vector<uint8_t> coded_blocks(const Codes<N>& codes, int blocks, BlockShape shape = {}) {
    std::vector<const code_lists::TcoefCode*> ordinary[2];
    for (const auto& c : codes)
        if (c.last >= 0 && c.code.length <= shape.max_length) ordinary[c.last].push_back(&c);
    std::mt19937 rng(7);
    BitWriter out;
    for (int b = 0; b < blocks; ++b) {
        const int events = 1 + int(rng() % unsigned(shape.max_events));
        int position = shape.first;
        for (int e = 0; e < events; ++e) {
            const bool last = e == events - 1;
            const code_lists::TcoefCode* c;
            do c = ordinary[last][rng() % ordinary[last].size()];
            while (position + c->run + 1 > 64 - (events - 1 - e));
            position += c->run + 1;
            out.put(c->code.bits, c->code.length);
            out.put(rng() & 1, 1);
        }
    }
    return out.bytes();
}

constexpr int BLOCKS = 4096;

// Runs `decode_block` once per iteration over the prepared blocks, starting again at the end.
template <typename Decode>
void run_blocks(benchmark::State& state, const std::vector<uint8_t>& stream, Decode decode_block) {
    BitReader& reader = decoder_state.reader;
    reader.byte_pointer = nullptr;
    int left = 0;
    for (auto _ : state) {
        if (left == 0) {
            // Every pass over the blocks must end in the stream's last byte, or the decoding
            // fell out of step with the blocks and the figure would mean nothing.
            if (reader.byte_pointer != nullptr && reader.end - reader.byte_pointer > 1) {
                state.SkipWithError("the blocks were not decoded as written");
                break;
            }
            reader.start(stream.data(), int32_t(stream.size()));
            left = BLOCKS;
        }
        decode_block();
        --left;
    }
    state.SetItemsProcessed(state.iterations());
}

template <typename Decode>
void decode_events(Decode decode) {
    while (decode().last == 0) {
    }
}

void tcoef_events_intra(benchmark::State& state) {
    static const auto stream = coded_blocks(code_lists::TCOEF_INTRA, BLOCKS);
    run_blocks(state, stream, [] { decode_events([] { return decode_intra_tcoef(); }); });
}

void tcoef_events_inter(benchmark::State& state) {
    static const auto stream = coded_blocks(code_lists::TCOEF_INTER, BLOCKS);
    run_blocks(state, stream, [] { decode_events([] { return decode_inter_tcoef(); }); });
}

void inter_block(benchmark::State& state) {
    static const auto stream = coded_blocks(code_lists::TCOEF_INTER, BLOCKS);
    build_idct_clip();
    select_kernels();
    decoder_state.quantizer = 4;
    decoder_state.quant_type = 0;
    run_blocks(state, stream, [] {
        decode_inter_block(0, 1);
        benchmark::DoNotOptimize(decoder_state.block[0][0]);
    });
}

// Intra blocks as a film at a low quantiser carries them, every picture intra: up to 24 events a
// block, codes of up to 11 bits; with their DC and AC prediction and dequantisation.
void intra_block(benchmark::State& state) {
    static const auto stream = coded_blocks(code_lists::TCOEF_INTRA, BLOCKS, {24, 11, 1});
    select_kernels();
    decoder_init(64, 48, OUTPUT_RGB565);
    decoder_state.quantizer = 3;
    decoder_state.quant_type = 0;
    decoder_state.use_intra_dc_vlc = 1;
    decoder_state.ac_pred_flag = 1;
    decoder_state.mb_x = decoder_state.mb_y = 0;
    run_blocks(state, stream, [] {
        decode_intra_block_after_dc(0, 1, 0);
        benchmark::DoNotOptimize(decoder_state.block[0][0]);
    });
    decoder_release();
}

BENCHMARK(tcoef_events_intra)->Name("coefficients/events_of_a_block/intra");
BENCHMARK(tcoef_events_inter)->Name("coefficients/events_of_a_block/inter");
BENCHMARK(inter_block)->Name("coefficients/decode_inter_block");
BENCHMARK(intra_block)->Name("coefficients/decode_intra_block");

}  // namespace
}  // namespace corvimo
