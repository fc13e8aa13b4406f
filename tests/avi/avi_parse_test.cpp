// Opening AVI files: headers, the choice of index, the scan and the headers-only fallback.
#include <cstring>
#include <filesystem>

#include "avi_test_util.h"

using namespace corvimo;
using namespace corvimo::test;

namespace {

// Checks what opening an AVI file leaves in the reader: the stream fields, which index source was
// taken, the video and audio indexes built from it, and the result 0 for files that are refused. A
// test describes a film as an AviLayout, build_avi turns it into bytes, sometimes patched
// afterwards, and open_image opens a reader on them. Tests of the index then compare its fields
// with the layout and often finish with expect_frames. That helper reads from the reader's present
// frame to the end, so it needs a reader from which no frame has been taken, and checks of the
// file position must come before it.
std::string id(const char* four) { return std::string(four, 4); }

// Every frame the reader delivers equals the frame that was written, in order.
void expect_frames(AviReader& reader, const AviLayout& layout) {
    // These point into layout.movi, so the layout must outlive the loop. The filter looks only at
    // the last two letters, in lower case: "00dc" and "00db" count as frames, "00DC" and "01wb" do
    // not. It ignores the stream digits, so a layout passed here should hold the frames of one
    // video stream.
    std::vector<const MoviChunk*> frames;
    for (const MoviChunk& c : layout.movi)
        if (c.id[2] == 'd' && (c.id[3] == 'b' || c.id[3] == 'c')) frames.push_back(&c);
    // A failed ASSERT leaves this helper only; the calling test goes on with its next statement.
    ASSERT_EQ(reader.frame_count, int(frames.size()));
    Bytes buffer(70000);
    for (const MoviChunk* f : frames) {
        int n = reader.next_video_frame(buffer.data(), int(buffer.size()));
        // The size must hold before the bytes are compared, since the comparison runs over the
        // written size. An empty frame is a valid result of 0.
        ASSERT_EQ(n, int(f->data.size()));
        EXPECT_TRUE(std::equal(f->data.begin(), f->data.end(), buffer.begin()));
    }
    // The end of the film is -2, which keeps it apart from the 0 of an empty frame.
    EXPECT_EQ(reader.next_video_frame(buffer.data(), int(buffer.size())), -2);
}

}  // namespace

TEST(AviOpen, IndexSourcesAndOffsets) {
    struct Case {
        IndexKind kind;
        IndexSource expected;
        bool keyframes_kept;
    } cases[] = {
        {IndexKind::absolute, IndexSource::idx1_absolute, true},
        {IndexKind::movi_relative, IndexSource::idx1_movi_relative, true},
        {IndexKind::mismatched, IndexSource::scan, false},
        {IndexKind::none, IndexSource::scan, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.kind));
        // The chunks alternate while audio lasts: video 0, audio 0, video 1, audio 1 and so on,
        // then the 13 remaining video chunks. Frames 0, 10 and 20 carry the keyframe flag 0x10.
        AviLayout layout = film(25, 12, c.kind);
        BuiltAvi built = build_avi(layout);
        int opened = 0;
        ReaderPtr reader = open_image(built.bytes, &opened);
        ASSERT_EQ(opened, 1);
        EXPECT_EQ(reader->index_source, c.expected);
        EXPECT_EQ(reader->movi_position, int32_t(built.movi_position));
        // Opening has to leave the file standing at the movi data, even after a scan has walked
        // through it. This is checked before any frame is read, as reading may move the position.
        EXPECT_EQ(reader->file->seek(0, SEEK_FROM_CURRENT), int32_t(built.movi_position));
        EXPECT_EQ(reader->frame_count, 25);
        EXPECT_EQ(reader->audio_chunk_count, 12);
        EXPECT_EQ(reader->audio_total, 12 * 3000);
        // Data offsets are the positions just after each chunk header, in either convention.
        EXPECT_EQ(reader->video_index[0].offset, int32_t(built.data_offsets[0]));
        // Chunk 3 in file order is the second audio chunk (video 0, audio 0, video 1, audio 1).
        // Its start is counted in bytes of sound, so it equals the 3000 bytes of the chunk before
        // it.
        EXPECT_EQ(reader->audio_index[1].offset, int32_t(built.data_offsets[3]));
        EXPECT_EQ(reader->audio_index[1].start, 3000);
        // Frame 10 is flagged in the layout, but the flag is held only in idx1. A scan sees chunk
        // headers alone and so reports 0 for it.
        EXPECT_EQ(reader->is_keyframe(10) != 0, c.keyframes_kept);
        EXPECT_EQ(reader->is_keyframe(11), 0);
        // Frame i has 100 + 3 * i bytes, so the last one, i = 24, is the largest with 172.
        EXPECT_EQ(reader->largest_frame, 100 + 24 * 3);
        expect_frames(*reader, layout);
    }
}

TEST(AviOpen, StreamHeaderFields) {
    AviLayout layout = film(10, 4);
    // The last two arguments are scale and rate, and the speed is rate / scale: 30000 / 1001,
    // about 29.97 frames per second.
    layout.streams[0] = video_stream(320, 240, 10, 1001, 30000);
    int opened = 0;
    ReaderPtr reader = open_image(build_avi(layout).bytes, &opened);
    ASSERT_EQ(opened, 1);
    EXPECT_EQ(reader->width, 320);
    EXPECT_EQ(reader->height, 240);
    EXPECT_DOUBLE_EQ(reader->frames_per_second, 30000.0 / 1001.0);
    // The id is made from the stream's number and ends in "db", although film() writes its frames
    // as "00dc". Both endings therefore have to be accepted as frames of this stream.
    EXPECT_EQ(id(reader->video_chunk_id), "00db");
    EXPECT_EQ(id(reader->audio_chunk_id), "01wb");
    EXPECT_EQ(reader->video_stream, 0);
    EXPECT_EQ(reader->audio_stream, 1);
    EXPECT_EQ(reader->audio_channels, 2);
    EXPECT_EQ(reader->audio_bits, 16);
    EXPECT_EQ(reader->video_format[0], 40);
    EXPECT_EQ(reader->frame_cursor, 0);
}

// The first video and the first audio stream are chosen, but the ids count all streams: with two
// video streams ahead of it, the first audio stream is number 2 and its chunks are "02wb". Without
// an audio stream the id reads "99wb" and the audio fields stay 0. A scale of 0 gives a speed of 0
// instead of a division by zero.
TEST(AviOpen, StreamChoices) {
    struct Case {
        const char* name;
        std::vector<Bytes> streams;
        const char* video_id;
        const char* audio_id;
        int audio_channels, audio_bits;
        double fps;
    } cases[] = {
        {"audio first",
         {audio_stream(2, 16, 100), video_stream(176, 144, 3)},
         "01db",
         "00wb",
         2,
         16,
         25},
        {"second video and audio ignored but counted",
         {video_stream(176, 144, 3), video_stream(640, 480, 9), audio_stream(1, 8, 50),
          audio_stream(2, 16, 50)},
         "00db",
         "02wb",
         1,
         8,
         25},
        {"scale 0 keeps the rate at 0",
         {video_stream(176, 144, 3, 0, 25)},
         "00db",
         "99wb",
         0,
         0,
         0},
        {"0 bits per sample read as 16",
         {video_stream(176, 144, 3), audio_stream(2, 0, 50)},
         "00db",
         "01wb",
         2,
         16,
         25},
        {"no audio", {video_stream(176, 144, 3)}, "00db", "99wb", 0, 0, 25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AviLayout layout;
        layout.streams = c.streams;
        // With no idx1, the records come from the scan, so the chunk counts below also show that
        // the chosen ids match the chunks in the file.
        layout.index = IndexKind::none;
        for (int i = 0; i < 3; ++i) layout.movi.push_back({c.video_id, pattern(50, uint8_t(i))});
        if (c.audio_channels) layout.movi.push_back({c.audio_id, pattern(40, 9)});
        int opened = 0;
        ReaderPtr reader = open_image(build_avi(layout).bytes, &opened);
        ASSERT_EQ(opened, 1);
        EXPECT_EQ(reader->width, 176);
        EXPECT_EQ(id(reader->video_chunk_id), c.video_id);
        EXPECT_EQ(id(reader->audio_chunk_id), c.audio_id);
        EXPECT_EQ(reader->audio_channels, c.audio_channels);
        EXPECT_EQ(reader->audio_bits, c.audio_bits);
        EXPECT_DOUBLE_EQ(reader->frames_per_second, c.fps);
        EXPECT_EQ(reader->frame_count, 3);
        bool audio = c.audio_channels != 0;
        EXPECT_EQ(reader->audio_chunk_count, audio ? 1 : 0);
        EXPECT_EQ(reader->audio_total, audio ? 40 : 0);
        EXPECT_EQ(reader->audio_index != nullptr, audio);
    }
}

TEST(AviOpen, ScanEntersRecListsAndRunsPastMovi) {
    AviLayout layout;
    // The header announces 6 frames, but the reader must report the 4 that the scan finds for this
    // stream.
    layout.streams = {video_stream(176, 144, 6), audio_stream(2, 16, 10)};
    layout.index = IndexKind::none;
    layout.movi = {
        {"00dc", pattern(11, 1)},           // odd size, padded
        {"00db", pattern(20, 2), 0, true},  // inside a 'rec ' list
        {"01wb", pattern(33, 3), 0, true},
        {"00DC", pattern(10, 4)},  // taken by the scan, matches no stream
        {"01WB", pattern(10, 5)},
        {"JUNK", pattern(7, 6)},
        {"00dc", pattern(0, 7)},  // empty frame
    };
    // A stray frame after the movi list is found too.
    layout.after_index.push_back(chunk("00dc", pattern(5, 8)));
    int opened = 0;
    ReaderPtr reader = open_image(build_avi(layout).bytes, &opened);
    ASSERT_EQ(opened, 1);
    EXPECT_EQ(reader->index_source, IndexSource::scan);
    EXPECT_EQ(reader->raw_count(), 7u);  // all but the JUNK chunk, and the stray frame
    AviLayout expected = layout;
    expected.movi.push_back({"00dc", pattern(5, 8)});
    // Positions 3 to 5 are "00DC", "01WB" and "JUNK". The stray frame was appended at the end, so
    // it does not shift them. What remains gives frames of 11, 20, 0 and 5 bytes, in that order.
    expected.movi.erase(expected.movi.begin() + 3, expected.movi.begin() + 6);
    EXPECT_EQ(reader->audio_chunk_count, 1);
    EXPECT_EQ(reader->audio_total, 33);
    for (int f = 0; f < 4; ++f) EXPECT_EQ(reader->is_keyframe(f), 0);
    expect_frames(*reader, expected);
}

TEST(AviOpen, ScanRecordsReplaceThoseOfIdx1) {
    struct Case {
        IndexKind kind;
        int in_movi, after;
    } cases[] = {
        {IndexKind::none, 5000, 0},
        {IndexKind::mismatched, 4096, 0},   // as many records as idx1 held
        {IndexKind::mismatched, 4096, 10},  // more than idx1 held
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in_movi + c.after);
        AviLayout layout;
        // The header claims a single frame, so a count in the thousands can only come from the
        // index.
        layout.streams = {video_stream(176, 144, 1)};
        layout.index = c.kind;
        for (int i = 0; i < c.in_movi; ++i) layout.movi.push_back({"00dc", pattern(2, uint8_t(i))});
        for (int i = 0; i < c.after; ++i)
            layout.after_index.push_back(chunk("00dc", pattern(3, 1)));
        int opened = 0;
        ReaderPtr reader = open_image(build_avi(layout).bytes, &opened);
        ASSERT_EQ(opened, 1);
        EXPECT_EQ(reader->index_source, IndexSource::scan);
        EXPECT_EQ(reader->frame_count, c.in_movi + c.after);
        // Were the scan's records added to those of the rejected idx1, the second case would give
        // 8192 here instead of 4096, and the third 8202 instead of 4106.
        EXPECT_EQ(reader->raw_count(), uint32_t(c.in_movi + c.after));
    }
}

TEST(AviOpen, HeadersOnlyWhenNoIndexCanBeBuilt) {
    AviLayout no_frames = film(5, 0, IndexKind::none);
    no_frames.movi.clear();
    // The film has no audio stream, so this chunk belongs to no stream and the scan ends without a
    // video frame.
    no_frames.movi.push_back({"01wb", pattern(10, 1)});
    int opened = 0;
    ReaderPtr reader = open_image(build_avi(no_frames).bytes, &opened);
    ASSERT_EQ(opened, 1);
    EXPECT_EQ(reader->index_source, IndexSource::none);
    EXPECT_EQ(reader->video_index, nullptr);
    EXPECT_EQ(reader->audio_index, nullptr);
    EXPECT_EQ(reader->frame_count, 5);  // the stream header's length
    EXPECT_EQ(reader->width, 176);
    EXPECT_EQ(id(reader->video_chunk_id), "00db");
    uint8_t buffer[16];
    // The header's count of 5 does not mean that frames can be read: without a video index the
    // first read already reports the end.
    EXPECT_EQ(reader->next_video_frame(buffer, 16), -2);
    EXPECT_EQ(reader->read_audio(buffer, 16), 0);
    EXPECT_EQ(reader->set_frame_cursor(3), -1);
    EXPECT_EQ(reader->seek_audio(3), -1);
    // Without an index a frame counts as a keyframe, whereas a film indexed by the scan answers 0.
    // Likewise seek_percent reports success here but leaves the cursor at 0, while the two exact
    // seeks above fail with -1.
    EXPECT_EQ(reader->is_keyframe(2), 1);
    EXPECT_EQ(reader->seek_percent(50), 1);
    EXPECT_EQ(reader->frame_cursor, 0);
}

// An index that gives no video frame, and a stream length of 0, do not hide the frames the
// movi list holds.
TEST(AviOpen, IndexWithoutFramesFallsBackToTheScan) {
    AviLayout empty_idx1 = film(8, 4, IndexKind::none);
    // The layout asks for no index and an idx1 chunk of zero records is added by hand, so the
    // chunk is present but gives nothing.
    empty_idx1.after_index.push_back(chunk("idx1", {}));
    AviLayout other_stream = film(8, 4);
    AviLayout zero_length = film(8, 4);
    zero_length.streams[0] = video_stream(176, 144, 0);
    AviLayout zero_length_scanned = zero_length;
    zero_length_scanned.index = IndexKind::none;
    struct Case {
        const char* name;
        AviLayout layout;
        IndexSource source;
        bool rename_index_ids;
    } cases[] = {
        {"idx1 without video records", film(8, 4, IndexKind::audio_only), IndexSource::scan, false},
        {"empty idx1", empty_idx1, IndexSource::scan, false},
        {"idx1 of another stream", other_stream, IndexSource::scan, true},
        {"stream length 0", zero_length, IndexSource::idx1_absolute, false},
        {"stream length 0, no idx1", zero_length_scanned, IndexSource::scan, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bytes = build_avi(c.layout).bytes;
        if (c.rename_index_ids) {
            // Every idx1 record names stream 7.
            size_t at = bytes.size() - (16 * c.layout.movi.size());
            // A record is 16 bytes and begins with the chunk id, so changing its second byte turns
            // "00dc" into "07dc" and "01wb" into "07wb". This relies on idx1 being the last chunk
            // in the file: the 12 records here fill the final 192 bytes.
            for (size_t r = 0; r < c.layout.movi.size(); ++r) bytes[at + 16 * r + 1] = '7';
        }
        int opened = 0;
        ReaderPtr reader = open_image(bytes, &opened);
        ASSERT_EQ(opened, 1);
        EXPECT_EQ(reader->index_source, c.source);
        // The audio-only idx1 already holds the 4 audio chunks. The scan finds them again, so a
        // count of 8 would mean that the old records had been kept.
        EXPECT_EQ(reader->audio_chunk_count, 4);
        expect_frames(*reader, c.layout);
    }
}

TEST(AviOpen, RefusesWhatCannotBePlayed) {
    Bytes good = build_avi(film(4, 2)).bytes;
    // Returns a copy of the good film with four bytes replaced. Offset 0 holds the RIFF tag, 8 the
    // form type, and 20 the type of the first list, behind that list's own tag and size.
    auto with = [&](size_t at, const char* text) {
        Bytes b = good;
        std::memcpy(b.data() + at, text, 4);
        return b;
    };
    AviLayout no_format = film(4, 0);
    // The stream list holds a header chunk but no format chunk, so the picture's format is
    // unknown.
    no_format.streams = {list("strl", strh("vids", 1, 25, 4))};
    AviLayout no_movi = film(4, 0);
    struct Case {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"empty", {}},
        {"not RIFF", with(0, "RIFX")},
        {"not AVI", with(8, "WAVE")},
        {"no hdrl", with(20, "hdrX")},
        {"no video format", build_avi(no_format).bytes},
        {"truncated header", Bytes(good.begin(), good.begin() + 60)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts at 1 so that the 0 expected below must have been stored by open_image.
        int opened = 1;
        open_image(c.bytes, &opened);
        EXPECT_EQ(opened, 0);
    }
    // No movi list: rename it.
    BuiltAvi built = build_avi(no_movi);
    Bytes b = built.bytes;
    // movi_position lies just behind the list's type, so the four bytes before it are "movi". The
    // frames and idx1 stay in the file, yet it is refused.
    std::memcpy(b.data() + built.movi_position - 4, "movx", 4);
    int opened = 1;
    open_image(b, &opened);
    EXPECT_EQ(opened, 0);
}

TEST(AviOpen, MissingFilesAndDirectories) {
    // The second path exists but is a directory. In both cases create still returns a reader, and
    // the failure shows only in open().
    for (std::string path : {std::string("/nonexistent/film.avi"), ::testing::TempDir()}) {
        ReaderPtr reader(AviReader::create(path));
        EXPECT_EQ(reader->open(), 0) << path;
    }
}

// A stream closes the file it holds when it opens another and when it ends; a reader, when it is
// destroyed.
TEST(AviOpen, FilesAreClosedByTheirOwners) {
    const std::string path = temp_path("film.avi");
    ASSERT_TRUE(write_file(path, build_avi(film(3, 0)).bytes));
    // Counts the entries of /proc/self/fd, which exists on Linux. The iterator's own descriptor is
    // in each count alike, so only differences between counts have a meaning.
    auto open_files = [] {
        return std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                             std::filesystem::directory_iterator());
    };
    const auto before = open_files();
    {
        FileStream file;
        // Opening five times on one stream must leave one descriptor, not five.
        for (int i = 0; i < 5; ++i) file.open(path);
        ASSERT_GE(file.handle, 0);
        EXPECT_EQ(open_files(), before + 1);
    }
    EXPECT_EQ(open_files(), before);
    ReaderPtr reader(AviReader::create(path));
    ASSERT_EQ(reader->open(), 1);
    EXPECT_EQ(open_files(), before + 1);
    reader.reset();
    EXPECT_EQ(open_files(), before);
    unlink(path.c_str());
}

TEST(AviOpen, JunkChunksAndALyingRiffSize) {
    AviLayout layout = film(6, 2);
    // The odd sizes 13 and 9 need a padding byte, so the search for the movi list must step over
    // the padding as well as over a list of another type.
    layout.before_movi.push_back(chunk("JUNK", pattern(13, 1)));
    layout.before_movi.push_back(list("INFO", chunk("ISFT", pattern(9, 2))));
    layout.riff_size_lies = true;
    int opened = 0;
    ReaderPtr reader = open_image(build_avi(layout).bytes, &opened);
    ASSERT_EQ(opened, 1);
    EXPECT_EQ(reader->index_source, IndexSource::idx1_absolute);
    expect_frames(*reader, layout);
}

TEST(AviOpen, TruncatedFilesNeverIndexWhatWasNotRead) {
    AviLayout layout = film(20, 10);
    BuiltAvi built = build_avi(layout);
    // Steps of 7 share no factor with the 16 bytes of an idx1 record, so successive cuts fall at
    // different places within the records as well as in headers and frame data.
    for (size_t cut = 0; cut < built.bytes.size(); cut += 7) {
        SCOPED_TRACE(cut);
        Bytes bytes(built.bytes.begin(), built.bytes.begin() + long(cut));
        int opened = 0;
        ReaderPtr reader = open_image(bytes, &opened);
        // A cut that leaves too little of the headers is refused, which is a valid outcome here.
        if (!opened) continue;
        // Every entry that reached the index was read whole from idx1 or found by the scan.
        EXPECT_LE(reader->raw_count() * 16, cut);
        Bytes buffer(1000);
        int frames = 0;
        while (reader->next_video_frame(buffer.data(), int(buffer.size())) >= 0) ++frames;
        // Without a video index frame_count is the stream header's length, and no frame can be
        // read. With one, each indexed frame must give a result of 0 or more, even in a shortened
        // file.
        EXPECT_EQ(frames, reader->video_index ? reader->frame_count.load() : 0);
        // Only the end of the loop matters: reading sound from a cut file must come to a stop.
        while (reader->read_audio(buffer.data(), 1000) > 0) {
        }
    }
}

TEST(AviOpen, ByteHelpers) {
    uint8_t b[4];
    // The lowest byte comes first: 78 56 34 12. The 16-bit read two bytes in therefore sees 34 12
    // and gives 0x1234.
    write_le32(b, 0x12345678);
    EXPECT_EQ(b[0], 0x78);
    EXPECT_EQ(b[3], 0x12);
    EXPECT_EQ(read_le32(b), 0x12345678u);
    EXPECT_EQ(read_le16(b + 2), 0x1234u);
    // With all high bits set, the bytes must be joined as unsigned values; sign extension would
    // spoil the result.
    uint8_t high[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(read_le32(high), 0xFFFFFFFFu);
}
