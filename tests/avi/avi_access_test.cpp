// Reading frames and audio through an opened reader, and seeking.
#include <thread>

#include "avi_test_util.h"

using namespace corvimo;
using namespace corvimo::test;

namespace {

// A film whose audio chunks have the given sizes, and frames flagged as keyframes where given.
struct Film {
    AviLayout layout;
    Bytes audio;  // every audio byte, in stream order
};

Film make_film(int frames, const std::vector<int>& audio_sizes, const std::vector<int>& keyframes,
               IndexKind index = IndexKind::absolute) {
    Film f;
    f.layout.streams.push_back(video_stream(176, 144, uint32_t(frames)));
    if (!audio_sizes.empty()) f.layout.streams.push_back(audio_stream(2, 16, 1000));
    f.layout.index = index;
    for (int i = 0; i < frames || i < int(audio_sizes.size()); ++i) {
        if (i < frames) {
            bool key = std::find(keyframes.begin(), keyframes.end(), i) != keyframes.end();
            // A VOP start code and its coding type: intra for keyframes, predicted otherwise.
            Bytes data = {0, 0, 1, 0xB6, uint8_t(key ? 0x10 : 0x50)};
            Bytes more = pattern(20 + i % 7, uint8_t(i));
            append(data, more);
            f.layout.movi.push_back({"00dc", data, key ? 0x10u : 0u});
        }
        if (i < int(audio_sizes.size())) {
            Bytes data = pattern(size_t(audio_sizes[i]), uint8_t(100 + i));
            append(f.audio, data);
            f.layout.movi.push_back({"01wb", data});
        }
    }
    return f;
}

ReaderPtr open_film(const Film& f) {
    int opened = 0;
    ReaderPtr reader = open_image(build_avi(f.layout).bytes, &opened);
    EXPECT_EQ(opened, 1);
    return reader;
}

}  // namespace

TEST(AviFrames, LastFrameThenEnd) {
    Film f = make_film(5, {}, {0});
    ReaderPtr reader = open_film(f);
    ASSERT_EQ(reader->set_frame_cursor(4), 1);
    Bytes buffer(100);
    EXPECT_EQ(reader->next_video_frame(buffer.data(), 100), int(f.layout.movi[4].data.size()));
    EXPECT_EQ(reader->frame_cursor, 5);
    EXPECT_EQ(reader->next_video_frame(buffer.data(), 100), -2);
    EXPECT_EQ(reader->frame_cursor, 5);
    // A cursor past the end reports the end too; a negative one counts as 0.
    EXPECT_EQ(reader->set_frame_cursor(99), 1);
    EXPECT_EQ(reader->next_video_frame(buffer.data(), 100), -2);
    EXPECT_EQ(reader->set_frame_cursor(-7), 1);
    EXPECT_EQ(reader->frame_cursor, 0);
}

TEST(AviFrames, NeverWritesPastTheDestination) {
    Film f = make_film(2, {}, {0});
    ReaderPtr reader = open_film(f);
    Bytes buffer(40, 0xEE);
    int n = reader->next_video_frame(buffer.data(), 10);
    EXPECT_EQ(n, 10);  // cut to what the destination holds
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 10, f.layout.movi[0].data.begin()));
    for (size_t i = 10; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0xEE) << i;
}

TEST(AviFrames, DataMissingFromTheFileReadsAsZeros) {
    Film f = make_film(3, {}, {0});
    BuiltAvi built = build_avi(f.layout);
    // Cut the file inside the last frame; idx1 is lost with it, so the scan finds the frames.
    Bytes cut(built.bytes.begin(), built.bytes.begin() + built.data_offsets[2] + 4);
    int opened = 0;
    ReaderPtr reader = open_image(cut, &opened);
    ASSERT_EQ(opened, 1);
    ASSERT_EQ(reader->frame_count, 3);
    Bytes buffer(100, 0xEE);
    reader->set_frame_cursor(2);
    int n = reader->next_video_frame(buffer.data(), 100);
    ASSERT_EQ(n, int(f.layout.movi[2].data.size()));
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 4, f.layout.movi[2].data.begin()));
    for (int i = 4; i < n; ++i) ASSERT_EQ(buffer[size_t(i)], 0) << i;
}

TEST(AviAudio, ReadsAcrossChunks) {
    // 100 bytes before the end of a first chunk, through one of 4000, into one of 5000.
    Film f = make_film(3, {2000, 4000, 5000}, {0});
    ReaderPtr reader = open_film(f);
    ASSERT_EQ(reader->seek_audio(1900), 0);
    Bytes buffer(8192);
    EXPECT_EQ(reader->read_audio(buffer.data(), 8192), 8192);
    EXPECT_EQ(reader->audio_chunk_cursor, 2);
    EXPECT_EQ(reader->audio_chunk_offset, 8192 - 100 - 4000);
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), f.audio.begin() + 1900));
    // The rest, then nothing more.
    EXPECT_EQ(reader->read_audio(buffer.data(), 8192), 11000 - 1900 - 8192);
    EXPECT_EQ(reader->read_audio(buffer.data(), 8192), 0);
}

TEST(AviAudio, EmptyChunksArePassedOver) {
    Film f = make_film(4, {300, 0, 0, 500}, {0});
    ReaderPtr reader = open_film(f);
    Bytes buffer(2000);
    EXPECT_EQ(reader->read_audio(buffer.data(), 2000), 800);
    EXPECT_TRUE(std::equal(f.audio.begin(), f.audio.end(), buffer.begin()));
    EXPECT_EQ(reader->read_audio(buffer.data(), 2000), 0);
}

TEST(AviAudio, SeekAudioPositions) {
    // Chunks of 1000, 1001, 500 and 3000 bytes start at 0, 1000, 2001 and 2501.
    Film f = make_film(2, {1000, 1001, 500, 3000}, {0});
    ReaderPtr reader = open_film(f);
    struct Case {
        int position, chunk, offset;
    } cases[] = {
        {-50, 0, 0},     // negative counts as 0
        {999, 0, 0},     // a chunk of exactly 1000 bytes is entered at its start
        {1000, 1, 0},    // a position equal to a start lands at offset 0
        {1500, 1, 500},  // 1001 bytes: the exact byte
        {2200, 2, 0},    {2600, 3, 99},
        {9000, 3, 6499},  // past the end: read_audio then finds the chunk used up
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        EXPECT_EQ(reader->seek_audio(c.position), 0);
        EXPECT_EQ(reader->audio_chunk_cursor, c.chunk);
        EXPECT_EQ(reader->audio_chunk_offset, c.offset);
    }
    uint8_t byte;
    EXPECT_EQ(reader->read_audio(&byte, 1), 0);

    Film single = make_film(2, {5000}, {0});
    ReaderPtr one = open_film(single);
    EXPECT_EQ(one->seek_audio(4321), 0);
    EXPECT_EQ(one->audio_chunk_cursor, 0);
    EXPECT_EQ(one->audio_chunk_offset, 4321);
}

TEST(AviSeek, PercentToTheNextKeyframe) {
    Film f = make_film(1000, {}, {0, 250, 500, 750});
    ReaderPtr reader = open_film(f);
    struct Case {
        int percent, cursor;
    } cases[] = {{60, 750}, {-30, 0}, {50, 500}, {76, 1000}, {110, 1000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.percent);
        EXPECT_EQ(reader->seek_percent(c.percent), 1);  // no audio
        EXPECT_EQ(reader->frame_cursor, c.cursor);
    }
}

TEST(AviSeek, ScannedFilesLandOnIntraFrames) {
    // The scan marks no keyframe: the VOP headers tell where the intra frames are.
    Film f = make_film(40, {}, {0, 10, 20}, IndexKind::none);
    ReaderPtr reader = open_film(f);
    ASSERT_EQ(reader->index_source, IndexSource::scan);
    struct Case {
        int percent, cursor;
    } cases[] = {{35, 20}, {25, 10}, {0, 0}, {60, 40}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.percent);
        reader->seek_percent(c.percent);
        EXPECT_EQ(reader->frame_cursor, c.cursor);
    }
}

TEST(AviSeek, AudioFollowsTheFrame) {
    // 300 frames and 1000 audio bytes: frame 1 is at 3.33 -> 3, + 3 mod 4 -> 6; 994 remain.
    Film f = make_film(300, {400, 600}, {0, 150});
    ReaderPtr reader = open_film(f);
    ASSERT_EQ(reader->audio_total, 1000);
    reader->set_frame_cursor(1);
    EXPECT_EQ(reader->sync_audio_to_cursor(), 994);
    EXPECT_EQ(reader->audio_chunk_cursor, 0);
    EXPECT_EQ(reader->audio_chunk_offset, 0);  // a chunk of 400 bytes is entered at its start
    // Frame 150: 500 -> 500, inside the second chunk; 600 bytes are entered at their start.
    EXPECT_EQ(reader->seek_percent(50), 500);
    EXPECT_EQ(reader->frame_cursor, 150);
    EXPECT_EQ(reader->audio_chunk_cursor, 1);
    EXPECT_EQ(reader->audio_chunk_offset, 0);
    // A negative percent: frame 0, audio 0, all of it remains.
    EXPECT_EQ(reader->seek_percent(-10), 1000);
    EXPECT_EQ(reader->audio_chunk_offset, 0);
}

TEST(AviSeek, AudioListedFirstStillMovesTheAudio) {
    Film f = make_film(100, {4000, 4000}, {0, 50});
    std::swap(f.layout.streams[0], f.layout.streams[1]);
    for (MoviChunk& c : f.layout.movi) c.id = c.id == "00dc" ? "01dc" : "00wb";
    ReaderPtr reader = open_film(f);
    ASSERT_EQ(reader->audio_stream, 0);
    EXPECT_EQ(reader->seek_percent(50), 4000);
    EXPECT_EQ(reader->audio_chunk_cursor, 1);
    EXPECT_EQ(reader->audio_chunk_offset, 0);
}

TEST(AviSeek, NoAudioResults) {
    Film f = make_film(10, {}, {0, 5});
    ReaderPtr reader = open_film(f);
    ASSERT_EQ(reader->audio_stream, 99);
    EXPECT_EQ(reader->seek_audio(10), -1);
    EXPECT_EQ(reader->seek_percent(50), 1);
    EXPECT_EQ(reader->frame_cursor, 5);
    EXPECT_EQ(reader->sync_audio_to_cursor(), 1);
}

TEST(AviConcurrency, FramesAndAudioFromTwoThreadsMatchOneThread) {
    std::vector<int> sizes;
    for (int i = 0; i < 300; ++i) sizes.push_back(1000 + (i * 37) % 3000);
    Film f = make_film(300, sizes, {0});
    ReaderPtr single = open_film(f);
    std::vector<Bytes> frames_alone;
    Bytes buffer(2000), audio_alone(f.audio.size());
    for (int n; (n = single->next_video_frame(buffer.data(), 2000)) >= 0;)
        frames_alone.emplace_back(buffer.begin(), buffer.begin() + n);
    ASSERT_EQ(single->read_audio(audio_alone.data(), int(audio_alone.size())), int(f.audio.size()));
    ASSERT_EQ(audio_alone, f.audio);

    ReaderPtr shared = open_film(f);
    std::vector<Bytes> frames;
    Bytes audio;
    std::thread video([&] {
        Bytes b(2000);
        for (int n; (n = shared->next_video_frame(b.data(), 2000)) >= 0;)
            frames.emplace_back(b.begin(), b.begin() + n);
    });
    std::thread sound([&] {
        Bytes b(8192);
        for (int n; (n = shared->read_audio(b.data(), 8192)) > 0;)
            audio.insert(audio.end(), b.begin(), b.begin() + n);
    });
    video.join();
    sound.join();
    EXPECT_EQ(frames, frames_alone);
    EXPECT_EQ(audio, audio_alone);
}

// To the keyframe at or before a frame (at or after it, forward), the frame taken within the film.
TEST(AviSeek, ToAFrameLandsOnTheKeyframeAtOrBeforeItOrAfterItForward) {
    Film f = make_film(1000, {}, {0, 250, 500, 750});
    Film scanned = make_film(40, {}, {0, 10, 20}, IndexKind::none);
    ReaderPtr reader = open_film(f);
    ReaderPtr scan = open_film(scanned);
    ASSERT_EQ(scan->index_source, IndexSource::scan);
    struct Case {
        AviReader* reader;
        int frame;
        bool forward;
        int cursor;
    } cases[] = {
        {reader.get(), 600, false, 500},  {reader.get(), 500, false, 500},
        {reader.get(), 249, false, 0},    {reader.get(), -5, false, 0},
        {reader.get(), 5000, false, 750}, {reader.get(), 600, true, 750},
        {reader.get(), 751, true, 1000},  {reader.get(), 250, true, 250},
        {scan.get(), 15, false, 10},      {scan.get(), 25, false, 20},
        {scan.get(), 15, true, 20},       {scan.get(), 21, true, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.frame) + (c.forward ? " forward" : ""));
        EXPECT_EQ(c.reader->seek_frame(c.frame, c.forward), 1);  // no audio
        EXPECT_EQ(c.reader->frame_cursor, c.cursor);
    }
}

// The video properties header gives the frame's display aspect.
TEST(AviAspect, TheVideoPropertiesHeaderIsRead) {
    Film f = make_film(4, {}, {0});
    Bytes body = strh("vids", 1, 25, 4);
    append(body, video_format(720, 576));
    Bytes vprp;
    for (uint32_t v : {0u, 0u, 50u, 720u, 576u, (16u << 16) | 9u, 720u, 576u, 1u})
        put_le32(vprp, v);
    append(body, chunk("vprp", vprp));
    f.layout.streams[0] = list("strl", body);
    ReaderPtr reader = open_film(f);
    EXPECT_EQ(reader->frame_aspect_x, 16);
    EXPECT_EQ(reader->frame_aspect_y, 9);
    EXPECT_EQ(reader->frame_aspect_width, 720);
    EXPECT_EQ(reader->frame_aspect_height, 576);

    ReaderPtr plain = open_film(make_film(4, {}, {0}));
    EXPECT_EQ(plain->frame_aspect_x, 0);
    EXPECT_EQ(plain->frame_aspect_y, 0);
}
