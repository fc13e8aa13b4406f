#include "avi/file_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace corvimo {

void FileStream::open(const std::string& path) {
    close();
    position = 0;
    error = 0;
    // Without O_NONBLOCK opening a FIFO waits for a writer; the check below refuses it anyway.
    handle = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (handle < 0) {
        error = errno;
        return;
    }
    struct stat st {};
    if (fstat(handle, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = S_ISDIR(st.st_mode) ? EISDIR : NOT_A_REGULAR_FILE;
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
    position += got;
    return static_cast<int>(got);
}

int64_t FileStream::seek(int64_t distance, int origin) {
    switch (origin) {
    case SEEK_FROM_START: position = distance; return 0;
    case SEEK_FROM_CURRENT:
        if (distance == 0) return position;
        // A position below 0 reads nothing; sizes come from 32-bit fields, so no sum overflows.
        position += distance;
        return 0;
    case SEEK_FROM_END:
        if (handle >= 0) ::lseek(handle, distance, SEEK_END);
        return 0;
    default: return 0;
    }
}

int64_t FileStream::remaining() const {
    struct stat st {};
    if (handle < 0 || fstat(handle, &st) != 0 || position < 0) return 0;
    return st.st_size > position ? st.st_size - position : 0;
}

int64_t FileStream::next_data() const {
    if (handle < 0 || position < 0) return position;
    const off_t at = ::lseek(handle, position, SEEK_DATA);
    if (at >= 0) return at;
    return errno == ENXIO ? -1 : position;
}

std::string open_failure(const FileStream& file) {
    if (file.handle >= 0) return "";
    if (file.error == NOT_A_REGULAR_FILE) return "not a regular file";
    if (file.error == EISDIR) return "is a directory";
    return std::strerror(file.error ? file.error : EACCES);
}

}  // namespace corvimo
