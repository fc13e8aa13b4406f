// Index sizes that lie, as the hostile files have them: what the reader makes of them must keep
// the player's memory bounded and the audio index searchable.
#include <gtest/gtest.h>

#include <memory>

#include "avi/avi_reader.h"
#include "avi_writer.h"

namespace corvimo::test {
namespace {

struct ReaderDeleter {
    void operator()(AviReader* r) const { AviReader::destroy(r); }
};
using ReaderPtr = std::unique_ptr<AviReader, ReaderDeleter>;

// Three frames and three audio chunks of 3,000 bytes, interleaved, with an absolute idx1;
// record r of idx1 (frame, audio, frame, audio...) gets the size sizes[r] where one is given.
Bytes film_with_sizes(const std::vector<std::pair<int, uint32_t>>& sizes) {
    AviLayout layout;
    layout.streams = {video_stream(176, 144, 3), audio_stream(2, 16, 2250)};
    for (int i = 0; i < 3; ++i) {
        layout.movi.push_back({"00dc", pattern(100, uint8_t(i)), 0x10});
        layout.movi.push_back({"01wb", pattern(3000, uint8_t(50 + i))});
    }
    Bytes bytes = build_avi(layout).bytes;
    const size_t records = bytes.size() - 6 * 16;
    for (auto [r, size] : sizes)
        for (int i = 0; i < 4; ++i)
            bytes[records + size_t(r) * 16 + 12 + size_t(i)] = uint8_t(size >> (8 * i));
    return bytes;
}

ReaderPtr open_bytes(const Bytes& bytes) {
    const std::string path = ::testing::TempDir() + "corvimo_lying_" +
                             ::testing::UnitTest::GetInstance()->current_test_info()->name() +
                             ".avi";
    EXPECT_TRUE(write_file(path, bytes));
    ReaderPtr reader(AviReader::create(path));
    EXPECT_EQ(reader->open(), 1);
    EXPECT_NE(reader->video_index, nullptr);
    return reader;
}

TEST(LyingSizes, LargestFrameCountsOnlyWhatTheFileHolds) {
    // The frame slots of the player are sized from largest_frame; a frame that claims 2 GiB
    // (or, read as signed, a negative size) must not make them so.
    struct Case {
        uint32_t size;
        int32_t largest_at_most;
    };
    const Bytes sound = film_with_sizes({});
    for (Case c : {Case{0x7FFFFFFF, int32_t(sound.size())}, Case{0xFFFFFFFF, 100},
                   Case{0x80000000, 100}, Case{100000, int32_t(sound.size())}}) {
        ReaderPtr reader = open_bytes(film_with_sizes({{2, c.size}}));
        EXPECT_LE(reader->largest_frame, c.largest_at_most) << std::hex << c.size;
        EXPECT_GE(reader->largest_frame, 100) << std::hex << c.size;
        // The lying frame still reads, cut to the destination.
        Bytes destination(48000);
        reader->set_frame_cursor(1);
        int n = reader->next_video_frame(destination.data(), 48000);
        EXPECT_GE(n, 0);
        EXPECT_LE(n, 48000);
    }
}

TEST(LyingSizes, AudioStartsNeverDecrease) {
    // A chunk negative as signed adds nothing; chunks that add up past 2 GiB stop there.
    struct Case {
        std::vector<std::pair<int, uint32_t>> sizes;
        int32_t total;
    };
    for (const Case& c : {Case{{{3, 0xFFFFFFFF}}, 6000}, Case{{{3, 0x80000000}}, 6000},
                          Case{{{1, 0x7FFFFFFF}, {3, 0x7FFFFFFF}}, 0x7FFFFFFF}}) {
        ReaderPtr reader = open_bytes(film_with_sizes(c.sizes));
        ASSERT_EQ(reader->audio_chunk_count, 3);
        EXPECT_EQ(reader->audio_total, c.total);
        for (int i = 1; i < 3; ++i)
            EXPECT_GE(reader->audio_index[i].start, reader->audio_index[i - 1].start);
    }
    // With the negative chunk passed over, a seek lands in the chunk after it.
    ReaderPtr reader = open_bytes(film_with_sizes({{3, 0xFFFFFFFF}}));
    ASSERT_EQ(reader->seek_audio(4000), 0);
    EXPECT_EQ(reader->audio_chunk_cursor, 2);
    EXPECT_EQ(reader->audio_chunk_offset, 1000);
    Bytes all(8192);
    EXPECT_EQ(reader->read_audio(all.data(), 8192), 2000);
}

}  // namespace
}  // namespace corvimo::test
