// The video packets of a VOP decoded on several threads: every thread count gives the pictures
// of one thread, on every fixture and real-world film and on films damaged inside their packets,
// and a damaged packet leaves the other packets' macroblocks as they are.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "decoder/decoder.h"
#include "decoder/decoder_state.h"
#include "decoder/packet_threads.h"
#include "stream_compare.h"

namespace corvimo {
namespace {

namespace fs = std::filesystem;
using Frames = std::vector<std::vector<uint8_t>>;

const std::string DATA = std::string(CORVIMO_TEST_DATA) + "/";
constexpr int THREAD_COUNTS[] = {2, 3, 8};

uint64_t fnv(uint64_t h, const uint8_t* p, int n) {
    for (int i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001B3ull;
    return h;
}

// One checksum per picture handed out, in display order, over its type and visible samples.
uint64_t checksum(const Picture& picture) {
    const DecoderState& s = decoder_state;
    const int w = output_width(), h = output_height();
    uint64_t sum = fnv(0xCBF29CE484222325ull, reinterpret_cast<const uint8_t*>(&picture.vop_type),
                       int(sizeof picture.vop_type));
    for (int y = 0; y < h; ++y) sum = fnv(sum, picture.planes.y + y * s.luma_stride, w);
    for (const uint8_t* plane : {picture.planes.cb, picture.planes.cr})
        for (int y = 0; y < (h + 1) / 2; ++y)
            sum = fnv(sum, plane + y * s.chroma_stride, (w + 1) / 2);
    return sum;
}

std::vector<uint64_t> decode(const Frames& frames, int width, int height, int threads) {
    decoder_init(width, height, OUTPUT_RGB565);
    set_packet_threads(threads);
    std::vector<uint64_t> sums;
    Picture picture;
    for (const auto& frame : frames) {
        decode_frame_vops(frame.data(), int32_t(frame.size()));
        while (next_picture(picture)) sums.push_back(checksum(picture));
    }
    finish_pictures();
    while (next_picture(picture)) sums.push_back(checksum(picture));
    decoder_release();
    set_packet_threads(1);
    return sums;
}

void expect_every_count_alike(const Frames& frames, int width, int height,
                              const std::string& name) {
    const std::vector<uint64_t> one = decode(frames, width, height, 1);
    EXPECT_FALSE(one.empty()) << name;
    for (int threads : THREAD_COUNTS)
        EXPECT_EQ(decode(frames, width, height, threads), one) << name << ", " << threads;
}

std::vector<std::string> films() {
    std::vector<std::string> paths;
    for (const char* folder : {"decoder", "bframes", "realworld"})
        for (const auto& entry : fs::directory_iterator(DATA + folder))
            if (entry.path().extension() == ".avi") paths.push_back(entry.path().string());
    return paths;
}

TEST(PacketThreads, EveryThreadCountGivesThePicturesOfOne) {
    const auto paths = films();
    ASSERT_GT(paths.size(), 60u);
    for (const auto& path : paths) {
        int width = 0, height = 0;
        const Frames frames = test::read_frames(path, width, height);
        expect_every_count_alike(frames, width, height, path);
    }
}

// Byte offsets of the resync markers of an I-VOP (16 zeros and a one on a byte boundary).
std::vector<size_t> intra_markers(const std::vector<uint8_t>& frame) {
    std::vector<size_t> at;
    for (size_t i = 4; i + 2 < frame.size(); ++i)
        if (frame[i] == 0 && frame[i + 1] == 0 && frame[i + 2] >= 0x80) at.push_back(i);
    return at;
}

// Films with packets (I-, P- and B-VOPs, interlaced), some bytes inside every frame's packets
// inverted: the damaged pictures are the same for every thread count.
TEST(PacketThreads, DamagedPacketsGiveTheSamePicturesOnEveryCount) {
    for (const char* name :
         {"realworld/slices5_320x240", "bframes/bf2_176x144", "realworld/il_p_mv4_176x144",
          "realworld/qpel_176x144", "bframes/bf2_mv4_aic_352x288"}) {
        int width = 0, height = 0;
        Frames frames = test::read_frames(DATA + name + ".avi", width, height);
        ASSERT_FALSE(frames.empty()) << name;
        uint32_t seed = 12345;
        for (auto& frame : frames) {
            if (frame.size() < 64) continue;
            for (int k = 0; k < 3; ++k) {
                seed = seed * 1103515245u + 12345u;
                frame[32 + (seed >> 8) % (frame.size() - 40)] ^= uint8_t(0xA5 + k);
            }
        }
        expect_every_count_alike(frames, width, height, name);
    }
}

// Damage inside one packet of an I-VOP stays within that packet's rows of macroblocks: the
// packets before and after it decode as in the clean film, on one thread and on several.
TEST(PacketThreads, ADamagedPacketLeavesTheOtherPacketsAsTheyAre) {
    int width = 0, height = 0;
    const Frames frames = test::read_frames(DATA + "realworld/slices5_320x240.avi", width, height);
    ASSERT_FALSE(frames.empty());
    const std::vector<uint8_t>& clean = frames[0];
    const std::vector<size_t> markers = intra_markers(clean);
    ASSERT_EQ(markers.size(), 4u);  // five packets of three macroblock rows each
    std::vector<uint8_t> damaged = clean;
    for (size_t i = markers[1] + 6; i < markers[2] - 2; i += 3) damaged[i] ^= 0xFF;
    auto luma = [&](const std::vector<uint8_t>& frame, int threads) {
        decoder_init(width, height, OUTPUT_RGB565);
        set_packet_threads(threads);
        decode_frame_vops(frame.data(), int32_t(frame.size()));
        const DecoderState& s = decoder_state;
        std::vector<std::vector<uint8_t>> rows;
        for (int y = 0; y < height; ++y) {
            const uint8_t* row = s.reference_frame.y + y * s.luma_stride;
            rows.emplace_back(row, row + width);
        }
        decoder_release();
        set_packet_threads(1);
        return rows;
    };
    const auto expected = luma(clean, 1);
    for (int threads : {1, 8}) {
        const auto got = luma(damaged, threads);
        for (int y = 0; y < height; ++y) {
            const int packet = y / 48;
            if (packet == 2) continue;
            ASSERT_EQ(got[size_t(y)], expected[size_t(y)]) << "row " << y << ", " << threads;
        }
        EXPECT_NE(got[120], expected[120]) << "the damage shows in its own packet";
    }
}

TEST(PacketThreads, TheCountIsKeptWithinItsRange) {
    for (const auto& [asked, kept] :
         {std::pair{0, 1}, {-3, 1}, {1, 1}, {4, 4}, {MAX_PACKET_THREADS + 5, MAX_PACKET_THREADS}}) {
        set_packet_threads(asked);
        EXPECT_EQ(packet_threads(), kept) << asked;
    }
    set_packet_threads(1);
}

TEST(PacketThreads, APlayerUsesThreadsForLargePicturesOnSeveralCores) {
    const struct {
        int width, height;
        unsigned cores;
        int threads;
    } cases[] = {{1920, 1080, 1, 1}, {1920, 1080, 0, 1}, {1920, 1080, 4, 4}, {1920, 1080, 64, 8},
                 {640, 480, 2, 2},   {320, 240, 16, 1},  {720, 576, 15, 8}};
    for (const auto& c : cases)
        EXPECT_EQ(packet_threads_for(c.width, c.height, c.cores), c.threads)
            << c.width << " x " << c.height << ", " << c.cores << " cores";
}

}  // namespace
}  // namespace corvimo
