#pragma once
// A read-only file with its logical byte position kept beside the OS handle, so that
// asking for the current position costs no system call.
#include <cstdint>
#include <string>

namespace corvimo {

enum SeekOrigin : int { SEEK_FROM_START = 0, SEEK_FROM_CURRENT = 1, SEEK_FROM_END = 2 };

struct FileStream {
    int handle = -1;        // OS file descriptor, -1 when the file could not be opened
    int32_t position = 0;   // logical byte position

    // Opens the file read-only; a file that cannot be opened shows up as reads that return 0.
    void open(const std::string& path);
    void close();
    // Reads up to count bytes at the logical position; returns the bytes read (0 on failure).
    int read(void* buffer, int count);
    // Origin 0 sets, origin 1 moves the position (distance 0 returns it); returns 0 otherwise.
    int seek(int32_t distance, int origin);
    // Bytes in the file from the logical position to its end (0 when unknown).
    int64_t remaining() const;
};

} // namespace corvimo
