// Films in the extended form: RIFF AVIX lists, super indexes and standard index chunks, 64-bit
// positions past 4 GiB in a sparse file.
#include <cstdio>
#include <cstring>

#include "avi_test_util.h"
#include "odml_writer.h"

using namespace corvimo;
using namespace corvimo::test;

namespace {

ReaderPtr open_sparse(const OdmlImage& img, int* opened) {
    const std::string path = temp_path("film.avi");
    EXPECT_TRUE(write_sparse(path, img));
    ReaderPtr reader(AviReader::create(path));
    *opened = reader->open();
    std::remove(path.c_str());  // the open reader keeps it; films of gigabytes never stay behind
    return reader;
}

// Every frame and audio byte the reader delivers is the one written, in order; the keyframes
// are those written when `keyframes` is set.
void expect_contents(AviReader& reader, const OdmlImage& img, bool keyframes) {
    ASSERT_EQ(reader.frame_count, int(img.frames.size()));
    Bytes buffer(4096);
    for (size_t f = 0; f < img.frames.size(); ++f) {
        SCOPED_TRACE(f);
        EXPECT_EQ(reader.is_keyframe(int(f)) != 0, keyframes && img.keyframes[f]);
        ASSERT_EQ(reader.next_video_frame(buffer.data(), int(buffer.size())),
                  int(img.frames[f].size()));
        EXPECT_TRUE(std::equal(img.frames[f].begin(), img.frames[f].end(), buffer.begin()));
    }
    EXPECT_EQ(reader.next_video_frame(buffer.data(), int(buffer.size())), -2);
    Bytes sound;
    for (const Bytes& a : img.audio) append(sound, a);
    ASSERT_EQ(reader.audio_total, int(sound.size()));
    Bytes heard(sound.size() + 100);
    EXPECT_EQ(reader.read_audio(heard.data(), int(heard.size())), int(sound.size()));
    heard.resize(sound.size());
    EXPECT_TRUE(heard == sound);
}

}  // namespace

TEST(AviExtended, EveryListReadThroughItsIndexes) {
    struct Case {
        const char* name;
        OdmlFilm film;
        IndexSource source;
    } cases[] = {
        {"three lists with sound", made_up(3, 10, 5, 0, true), IndexSource::indx},
        {"without sound", made_up(2, 12, 0, 0, true), IndexSource::indx},
        {"without idx1", made_up(4, 3, 2, 0, false), IndexSource::indx},
        {"one list", made_up(1, 8, 4, 0, true), IndexSource::indx},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const OdmlImage img = build_odml(c.film);
        int opened = 0;
        ReaderPtr reader = open_sparse(img, &opened);
        ASSERT_EQ(opened, 1);
        EXPECT_EQ(reader->index_source, c.source);
        EXPECT_EQ(reader->riff_lists, c.film.lists);
        if (c.film.lists > 1) {
            EXPECT_LT(reader->movi_position, img.riff_positions[1]);
        }
        expect_contents(*reader, img, true);
    }
}

// A super index that lies: counts bounded by its chunk still read; without a usable one a film
// of several RIFF lists is scanned, not read through idx1, which lists the first list only.
TEST(AviExtended, LyingSuperIndexes) {
    const OdmlFilm film = made_up(3, 6, 3, 0, true);
    enum Lie {
        none_in_use,
        huge_count,
        wrong_type,
        entries_past_end,
        entries_at_itself,
        entries_repeated
    };
    struct Case {
        const char* name;
        Lie lie;
        IndexSource source;
    } cases[] = {
        {"no entry in use", none_in_use, IndexSource::scan},
        {"more entries in use than it holds", huge_count, IndexSource::indx},
        {"not an index of indexes", wrong_type, IndexSource::scan},
        {"entries past the end", entries_past_end, IndexSource::scan},
        {"entries at the super index itself", entries_at_itself, IndexSource::scan},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OdmlImage img = build_odml(film);
        Bytes& head = img.pieces.front().bytes;
        const size_t indx = size_t(img.video_indx);
        for (int e = 0; e < film.lists; ++e) {
            const size_t entry = indx + 24 + size_t(e) * 16;
            if (c.lie == entries_past_end) patch_le64(head, entry, uint64_t{1} << 40);
            if (c.lie == entries_at_itself) patch_le64(head, entry, indx - 8);
        }
        if (c.lie == none_in_use) patch_le32(head, indx + 4, 0);
        if (c.lie == huge_count) patch_le32(head, indx + 4, 0xFFFFFFFF);
        if (c.lie == wrong_type) head[indx + 3] = 2;
        int opened = 0;
        ReaderPtr reader = open_sparse(img, &opened);
        ASSERT_EQ(opened, 1);
        EXPECT_EQ(reader->index_source, c.source);
        expect_contents(*reader, img, c.source == IndexSource::indx);
    }
}

// A super index listing one standard index twice, and one whose entries are cut by its chunk
// size, adds each chunk once and only the entries the chunk holds.
TEST(AviExtended, RepeatedAndCutStandardIndexes) {
    OdmlImage img = build_odml(made_up(2, 6, 0, 0, false));
    Bytes& head = img.pieces.front().bytes;
    const size_t second = size_t(img.video_indx) + 24 + 16;
    patch_le64(head, second, uint64_t(img.ix_positions[0]));
    int opened = 0;
    ReaderPtr reader = open_sparse(img, &opened);
    ASSERT_EQ(opened, 1);
    EXPECT_EQ(reader->index_source, IndexSource::indx);
    EXPECT_EQ(reader->frame_count, 6);

    OdmlImage cut = build_odml(made_up(1, 6, 0, 0, false));
    for (Piece& p : cut.pieces) {
        const int64_t ix = cut.ix_positions[0];
        if (ix >= p.at && ix < p.at + int64_t(p.bytes.size()))
            patch_le32(p.bytes, size_t(ix - p.at) + 4, 24 + 3 * 8);
    }
    reader = open_sparse(cut, &opened);
    ASSERT_EQ(opened, 1);
    EXPECT_EQ(reader->index_source, IndexSource::indx);
    EXPECT_EQ(reader->frame_count, 3);
}

// A film of five RIFF lists of 1.1 GiB each: frames and sound past 4 GiB are read at their
// 64-bit positions, and the open reads the indexes only.
TEST(AviExtended, SparseFilmPastFourGiB) {
    const OdmlFilm film = made_up(5, 20, 10, int64_t{1100} << 20, true);
    const OdmlImage img = build_odml(film);
    ASSERT_GT(img.frame_offsets.back(), int64_t{4} << 30);
    int opened = 0;
    ReaderPtr reader = open_sparse(img, &opened);
    ASSERT_EQ(opened, 1);
    EXPECT_EQ(reader->index_source, IndexSource::indx);
    EXPECT_EQ(reader->riff_lists, 5);
    EXPECT_EQ(reader->video_index[reader->frame_count - 1].offset, img.frame_offsets.back());
    EXPECT_EQ(reader->audio_index[reader->audio_chunk_count - 1].offset, img.audio_offsets.back());
    expect_contents(*reader, img, true);
    // Seeking lands on a keyframe of a late list, with the sound moved along.
    EXPECT_GT(reader->seek_percent(90), 0);
    EXPECT_EQ(reader->frame_cursor, 90);

    // Without its super index the same film is scanned, to its last list.
    OdmlImage broken = img;
    patch_le32(broken.pieces.front().bytes, size_t(img.video_indx + 4), 0);
    reader = open_sparse(broken, &opened);
    ASSERT_EQ(opened, 1);
    EXPECT_EQ(reader->index_source, IndexSource::scan);
    EXPECT_EQ(reader->video_index[reader->frame_count - 1].offset, img.frame_offsets.back());
    expect_contents(*reader, img, false);
}
