// Fuzz body for the AVI reader: the bytes become a file in memory, opened by path as the
// player opens a film.
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "avi/avi_reader.h"
#include "fuzz/harnesses.h"

namespace corvimo::fuzz {

namespace {

// A file holding the bytes, closed when it goes out of scope.
struct MemoryFile {
    int fd = -1;
    MemoryFile(const uint8_t* data, size_t size) {
        fd = memfd_create("fuzz-avi", MFD_CLOEXEC);
        append(data, size);
    }
    void append(const uint8_t* data, size_t size) {
        for (size_t done = 0; fd >= 0 && done < size;) {
            ssize_t n = write(fd, data + done, size - done);
            if (n <= 0) break;
            done += size_t(n);
        }
    }
    ~MemoryFile() {
        if (fd >= 0) close(fd);
    }
    std::string path() const { return "/proc/self/fd/" + std::to_string(fd); }
};

// Reads frames until the end, each into a destination of exactly capacity bytes.
void read_frames(AviReader& reader, int32_t capacity, int limit) {
    // Not zero-filled: each execution would pay for touching the pages of a large one.
    const std::unique_ptr<uint8_t[]> destination(new uint8_t[size_t(std::max(capacity, 1))]);
    for (int i = 0; i < limit; ++i) {
        int32_t before = reader.frame_cursor;
        int n = reader.next_video_frame(destination.get(), capacity);
        if (n == -2) return;
        check(n >= 0 && n <= capacity);
        check(reader.frame_cursor == before + 1);
    }
}

// Reads audio n bytes at a time until the end or until budget bytes have come.
void read_audio(AviReader& reader, int n, int64_t budget) {
    const std::unique_ptr<uint8_t[]> destination(new uint8_t[size_t(n)]);
    while (budget > 0) {
        int got = reader.read_audio(destination.get(), n);
        check(got >= 0 && got <= n);
        if (got == 0) return;
        budget -= got;
    }
}

// size: the bytes of the input, which bound the reads (a hole adds none).
void read_everything(const std::string& path, size_t size) {
    AviReader* reader = AviReader::create(path);
    if (!reader) return;
    if (reader->open()) {
        // Lying sizes may announce far more audio than the file holds (it reads as zeros):
        // twice the file's size is enough to pass every chunk.
        const int64_t audio_budget = int64_t(size) * 2 + 8192;
        const int frame_limit = int(size) + 16;
        read_frames(*reader, 7, frame_limit);
        read_audio(*reader, 3, 96);  // small reads, then reads of an odd size across chunks
        read_audio(*reader, 509, audio_budget / 16);
        reader->seek_percent(0);
        read_frames(*reader, std::clamp(reader->largest_frame, 1, 1 << 20), frame_limit);
        read_audio(*reader, 8192, audio_budget);
        // Seeks as back and forward 10 % give them, then wild ones, each followed by a read.
        const int percents[] = {-10, 0, 10, 55, 90, 99, 100, 110, -2147483647, 2147483647};
        for (int percent : percents) {
            int remaining = reader->seek_percent(percent);
            check(reader->frame_cursor >= 0);
            (void)remaining;
            read_frames(*reader, 48000, 2);
            read_audio(*reader, 8192, 16384);
            reader->sync_audio_to_cursor();
            read_audio(*reader, 5, 64);
        }
        // The cursor put past the end as a near-end forward seek leaves it: the end is reported.
        reader->set_frame_cursor(reader->frame_count);
        std::vector<uint8_t> one(16);
        check(reader->next_video_frame(one.data(), 16) == -2);
    }
    AviReader::destroy(reader);
}

}  // namespace

void run_avi_reader(const uint8_t* data, size_t size) {
    MemoryFile file(data, size);
    if (file.fd < 0) return;
    read_everything(file.path(), size);
}

void run_avi_reader_file(const char* path) {
    struct stat st;
    if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return;
    read_everything(path, size_t(st.st_blocks) * 512);
}

void run_avi_reader_sparse(const uint8_t* data, size_t size) {
    if (size < 2) return;
    const off_t hole = off_t(data[0] | data[1] << 8) % 257 * (off_t{64} << 20);
    data += 2;
    size -= 2;
    const uint8_t* end = data + size;
    const uint8_t* split = find_separator(data, end);
    MemoryFile file(data, size_t(split - data));
    if (file.fd < 0) return;
    const off_t at = lseek(file.fd, 0, SEEK_CUR) + hole;
    if (ftruncate(file.fd, at) != 0 || lseek(file.fd, at, SEEK_SET) != at) return;
    if (split != end) file.append(split + 4, size_t(end - split - 4));
    read_everything(file.path(), size);
}

}  // namespace corvimo::fuzz
