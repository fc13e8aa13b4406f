// Opening damaged and unusual files: chunk sizes that lie in a scanned movi list, runs of zeros
// where chunk headers should be, and files whose chunks lie past 2 and 4 GiB.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "avi/file_stream.h"
#include "avi_test_util.h"

using namespace corvimo;
using namespace corvimo::test;

namespace {

void set_le32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

// Writes head at 0 and tail at tail_at, leaving a hole between; false where it cannot.
bool write_sparse(const std::string& path, const Bytes& head, const Bytes& tail, int64_t tail_at) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    bool ok = ::pwrite(fd, head.data(), head.size(), 0) == ssize_t(head.size()) &&
              ::pwrite(fd, tail.data(), tail.size(), tail_at) == ssize_t(tail.size());
    return ::close(fd) == 0 && ok;
}

// How many of the layout's frames come out of the reader as they were written.
int frames_matching(AviReader& reader, const AviLayout& layout) {
    Bytes buffer(70000);
    int matching = 0;
    for (const MoviChunk& c : layout.movi) {
        if (c.id != "00dc") continue;
        int n = reader.next_video_frame(buffer.data(), int(buffer.size()));
        if (n < 0) break;
        matching +=
            n >= int(c.data.size()) && std::equal(c.data.begin(), c.data.end(), buffer.begin());
    }
    return matching;
}

}  // namespace

// One lying size in a scanned movi list costs at most the frame it belongs to.
TEST(AviDamage, ScanResynchronisesAfterALyingChunkSize) {
    const AviLayout layout = film(20, 10, IndexKind::none);
    const BuiltAvi built = build_avi(layout);
    const uint32_t middle = built.data_offsets[14] - 4;  // size field of frame 10
    const uint32_t truth = uint32_t(layout.movi[14].data.size());
    for (uint32_t lie : {0u, truth - 10, truth + 30, 0x7FFFFFFFu, 0xFFFFFFFFu, 100000u}) {
        SCOPED_TRACE(lie);
        Bytes bytes = built.bytes;
        set_le32(bytes, middle, lie);
        int opened = 0;
        ReaderPtr reader = open_image(bytes, &opened);
        ASSERT_EQ(opened, 1);
        EXPECT_EQ(reader->index_source, IndexSource::scan);
        EXPECT_EQ(reader->frame_count, 20);
        EXPECT_EQ(reader->audio_chunk_count, 10);
        EXPECT_GE(frames_matching(*reader, layout), 19);
    }
}

// Zeros where a chunk header should be are passed in large reads, and the holes of a sparse file
// without reading: 3 GiB of them read eight bytes at a time would outlast the test's time-out.
TEST(AviDamage, RunsOfZerosArePassedQuickly) {
    AviLayout layout = film(12, 6);
    BuiltAvi built = build_avi(layout);
    const size_t idx1 = built.bytes.size() - (8 + 16 * layout.movi.size());
    for (bool sparse : {false, true}) {
        SCOPED_TRACE(sparse);
        Bytes head(built.bytes.begin(), built.bytes.begin() + long(idx1));
        Bytes tail(built.bytes.begin() + long(idx1), built.bytes.end());
        const int64_t gap = sparse ? int64_t{3} << 30 : int64_t{16} << 20;
        if (!sparse) head.resize(head.size() + size_t(gap), 0);
        const std::string path = temp_path("zeros.avi");
        ASSERT_TRUE(write_sparse(path, head, tail, int64_t(idx1) + gap));
        ReaderPtr reader(AviReader::create(path));
        ASSERT_EQ(reader->open(), 1);
        EXPECT_EQ(reader->index_source, IndexSource::idx1_absolute);  // idx1 found past the zeros
        EXPECT_EQ(frames_matching(*reader, layout), 12);
        unlink(path.c_str());
    }
}

// An idx1 whose records are interrupted by a hole of a sparse file (zero records, which name no
// chunk) keeps every record around it, however long the hole: ending inside a later block of the
// reads, or longer than the most an index may take.
TEST(AviDamage, AHoleInIdx1KeepsTheRecordsAroundIt) {
    AviLayout layout = film(12, 6);
    BuiltAvi built = build_avi(layout);
    const size_t records = layout.movi.size();
    const size_t idx1 = built.bytes.size() - (8 + 16 * records);
    for (int64_t hole : {int64_t{1 << 20} + 48, int64_t{100} << 20}) {
        SCOPED_TRACE(hole);
        const size_t before = 5 * 16;  // the records in front of the hole
        Bytes head(built.bytes.begin(), built.bytes.begin() + long(idx1 + 8 + before));
        set_le32(head, idx1 + 4, uint32_t(16 * records + uint64_t(hole)));
        Bytes tail(built.bytes.begin() + long(idx1 + 8 + before), built.bytes.end());
        const std::string path = temp_path("holed_idx1.avi");
        ASSERT_TRUE(write_sparse(path, head, tail, int64_t(head.size()) + hole));
        ReaderPtr reader(AviReader::create(path));
        ASSERT_EQ(reader->open(), 1);
        EXPECT_EQ(reader->index_source, IndexSource::idx1_absolute);
        EXPECT_EQ(reader->frame_count, 12);
        EXPECT_EQ(reader->audio_chunk_count, 6);
        EXPECT_EQ(frames_matching(*reader, layout), 12);
        unlink(path.c_str());
    }
}

// A movi list beyond 4 GiB (behind two large JUNK chunks, in a sparse file), indexed by idx1
// offsets counted from the movi list or by the scan, plays every frame from there.
TEST(AviDamage, ChunksPastFourGibibytes) {
    for (IndexKind index : {IndexKind::movi_relative, IndexKind::none}) {
        SCOPED_TRACE(int(index));
        AviLayout layout = film(10, 5, index);
        BuiltAvi built = build_avi(layout);
        const size_t movi_list = built.movi_position - 12;
        const uint32_t junk = 0xF0000000u;  // two of these reach 7.5 GiB
        Bytes head(built.bytes.begin(), built.bytes.begin() + long(movi_list));
        put_id(head, "JUNK");
        put_le32(head, junk);
        Bytes tail;
        put_id(tail, "JUNK");
        put_le32(tail, junk);
        const int64_t second = int64_t(head.size()) + junk;
        const int64_t moved = 2 * (8 + int64_t{junk});
        Bytes rest(built.bytes.begin() + long(movi_list), built.bytes.end());
        // The second JUNK header sits at `second`; the rest of the film right after its data.
        std::string path = temp_path("big.avi");
        ASSERT_TRUE(write_sparse(path, head, tail, second));
        {
            int fd = ::open(path.c_str(), O_WRONLY);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::pwrite(fd, rest.data(), rest.size(), int64_t(movi_list) + moved),
                      ssize_t(rest.size()));
            ::close(fd);
        }
        ReaderPtr reader(AviReader::create(path));
        ASSERT_EQ(reader->open(), 1);
        EXPECT_EQ(reader->movi_position, int64_t(built.movi_position) + moved);
        EXPECT_EQ(reader->video_index[0].offset, int64_t(built.data_offsets[0]) + moved);
        EXPECT_EQ(reader->audio_chunk_count, 5);
        EXPECT_EQ(frames_matching(*reader, layout), 10);
        Bytes sound(3000);
        EXPECT_EQ(reader->read_audio(sound.data(), 3000), 3000);
        EXPECT_TRUE(std::equal(sound.begin(), sound.end(), layout.movi[1].data.begin()));
        unlink(path.c_str());
    }
}

TEST(AviDamage, NonRegularFilesAreRefusedAtOnce) {
    const std::string fifo = temp_path("fifo.avi");
    unlink(fifo.c_str());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    struct Case {
        std::string path;
        const char* why;
    } cases[] = {{fifo, "not a regular file"},
                 {"/dev/zero", "not a regular file"},
                 {::testing::TempDir(), "is a directory"},
                 {"/nonexistent/film.avi", "No such file or directory"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        FileStream file;
        file.open(c.path);  // a FIFO without a writer must not block here
        EXPECT_EQ(file.handle, -1);
        EXPECT_EQ(open_failure(file), c.why);
    }
    unlink(fifo.c_str());
}
