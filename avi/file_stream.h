#pragma once
// A read-only file with its logical byte position kept beside the OS handle, so that
// asking for the current position costs no system call. Positions are 64-bit.
#include <cstdint>
#include <string>

namespace corvimo {

enum SeekOrigin : int { SEEK_FROM_START = 0, SEEK_FROM_CURRENT = 1, SEEK_FROM_END = 2 };

// FileStream::error for a path that names something other than a regular file (a FIFO, a
// device, a socket): such a file is refused at once, without waiting for a writer.
constexpr int NOT_A_REGULAR_FILE = -1;

struct FileStream {
    FileStream() = default;
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;
    ~FileStream() { close(); }

    int handle = -1;       // OS file descriptor, -1 when the file could not be opened
    int64_t position = 0;  // logical byte position
    int error = 0;         // why the file could not be opened: an errno value or NOT_A_REGULAR_FILE

    // Opens the file read-only (closing the one open before); a file that cannot be opened shows
    // up as reads that return 0.
    void open(const std::string& path);
    void close();
    // Reads up to count bytes at the logical position; returns the bytes read (0 on failure).
    int read(void* buffer, int count);
    // Origin 0 sets, origin 1 moves the position (distance 0 returns it); returns 0 otherwise.
    int64_t seek(int64_t distance, int origin);
    // Bytes in the file from the logical position to its end (0 when unknown).
    int64_t remaining() const;
    // The first position at or after the logical position where the file holds data rather than
    // a hole; the logical position when the file system cannot tell, -1 when only a hole follows.
    int64_t next_data() const;
};

// Why the stream could not be opened, as a message ("No such file or directory", "not a
// regular file"); empty when it is open.
std::string open_failure(const FileStream& file);

}  // namespace corvimo
