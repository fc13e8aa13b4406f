#include "avi/file_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>

namespace corvimo {

void FileStream::open(const std::string& path) {
    handle = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    position = 0;
    struct stat st {};
    // A directory opens but is no file to read.
    if (handle >= 0 && (fstat(handle, &st) != 0 || !S_ISREG(st.st_mode))) {
        ::close(handle);
        handle = -1;
    }
}

void FileStream::close() {
    if (handle >= 0) ::close(handle);
    handle = -1;
}

// The logical position is the file pointer: each read is one positioned read there.
int FileStream::read(void* buffer, int count) {
    if (handle < 0 || count <= 0 || position < 0) return 0;
    ssize_t got = ::pread(handle, buffer, static_cast<size_t>(count), position);
    if (got <= 0) return 0;
    int64_t next = int64_t{position} + got;
    position = next > INT32_MAX ? INT32_MAX : static_cast<int32_t>(next);
    return static_cast<int>(got);
}

int FileStream::seek(int32_t distance, int origin) {
    switch (origin) {
    case SEEK_FROM_START:
        position = distance;
        return 0;
    case SEEK_FROM_CURRENT: {
        if (distance == 0) return position;
        // Positions past 2 GiB are out of reach: stop there, so that reads report the end.
        int64_t next = int64_t{position} + distance;
        position = next > INT32_MAX ? INT32_MAX : next < INT32_MIN ? INT32_MIN
                                                                    : static_cast<int32_t>(next);
        return 0;
    }
    case SEEK_FROM_END:
        if (handle >= 0) ::lseek(handle, distance, SEEK_END);
        return 0;
    default:
        return 0;
    }
}

int64_t FileStream::remaining() const {
    struct stat st {};
    if (handle < 0 || fstat(handle, &st) != 0 || position < 0) return 0;
    return st.st_size > position ? st.st_size - position : 0;
}

} // namespace corvimo
