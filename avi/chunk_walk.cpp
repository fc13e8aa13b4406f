#include "avi/chunk_walk.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

namespace corvimo {

namespace {

constexpr int BLOCK = 64 * 1024;

uint32_t le32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// start plus the even distance at or below at - start.
int64_t same_parity(int64_t start, int64_t at) { return start + ((at - start) & ~int64_t{1}); }

}  // namespace

bool zero_header(const uint8_t* header) {
    static constexpr uint8_t ZEROS[8] = {};
    return std::memcmp(header, ZEROS, 8) == 0;
}

bool skip_zero_run(FileStream& file, int64_t start) {
    std::vector<uint8_t> block(BLOCK);
    file.seek(start, SEEK_FROM_START);
    for (;;) {
        const int64_t data = file.next_data();
        if (data < 0) return false;
        if (data > file.position) file.seek(same_parity(start, data), SEEK_FROM_START);
        const int64_t at = file.position;
        const int got = file.read(block.data(), BLOCK);
        if (got <= 0) return false;
        const auto nonzero =
            std::find_if(block.begin(), block.begin() + got, [](uint8_t b) { return b != 0; });
        if (nonzero != block.begin() + got) {
            file.seek(same_parity(start, at + (nonzero - block.begin())), SEEK_FROM_START);
            return true;
        }
    }
}

bool movi_chunk_id(const uint8_t* id) {
    for (const char* named : {"LIST", "JUNK", "idx1", "RIFF"})
        if (std::memcmp(id, named, 4) == 0) return true;
    auto digits = [](const uint8_t* p) { return std::isdigit(p[0]) && std::isdigit(p[1]); };
    if (id[0] == 'i' && id[1] == 'x') return digits(id + 2);
    const char a = char(std::tolower(id[2])), b = char(std::tolower(id[3]));
    const bool known = (a == 'd' && (b == 'b' || b == 'c')) || (a == 'w' && b == 'b') ||
                       (a == 'p' && b == 'c') || (a == 't' && b == 'x');
    return digits(id) && known;
}

int64_t find_chunk_header(FileStream& file, int64_t from) {
    file.seek(from, SEEK_FROM_START);
    const int64_t file_end = from + file.remaining();
    const int64_t window_end = std::min(from + RESYNC_WINDOW, file_end);
    std::vector<uint8_t> block(BLOCK + 8);
    for (int64_t at = from; at + 8 <= window_end; at += BLOCK) {
        // The holes of a sparse file hold no header: they are passed without reading.
        file.seek(at, SEEK_FROM_START);
        const int64_t data = file.next_data();
        if (data < 0) return -1;
        if (data > at) {
            at = same_parity(from, data);
            if (at + 8 > window_end) return -1;
        }
        file.seek(at, SEEK_FROM_START);
        const int got = file.read(block.data(), BLOCK + 8);
        for (int i = 0; i + 8 <= got && i < BLOCK; i += 2) {
            const uint8_t* header = block.data() + i;
            // Every id of a movi chunk begins with a digit or one of these letters.
            const uint8_t c = header[0];
            if ((c < '0' || c > '9') && c != 'L' && c != 'J' && c != 'i' && c != 'R') continue;
            if (movi_chunk_id(header) && at + i + 8 + int64_t{le32(header + 4)} <= file_end)
                return at + i;
        }
    }
    return -1;
}

}  // namespace corvimo
