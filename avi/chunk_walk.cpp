#include "avi/chunk_walk.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>
#include <string_view>

#include "avi/riff.h"

namespace corvimo {

namespace {

// The reads of a walk begin with small blocks, most walks ending near where they began, and
// double up to large ones.
constexpr int FIRST_BLOCK = 4 * 1024;
constexpr int BLOCK = 64 * 1024;

int next_block(int size) { return std::min(size * 2, BLOCK); }

// The buffer of a walk's reads, as large as the largest read asked for, left uninitialised: each
// read fills it first.
class ReadBlock {
public:
    uint8_t* of(int size) {
        if (size > held_) {
            data_ = std::make_unique_for_overwrite<uint8_t[]>(size_t(size));
            held_ = size;
        }
        return data_.get();
    }

private:
    std::unique_ptr<uint8_t[]> data_;
    int held_ = 0;
};

// The first characters of the ids of movi chunks: a digit ('00dc', '01wb'), 'L' ('LIST'), 'J'
// ('JUNK'), 'i' ('idx1', 'ix00') and 'R' ('RIFF').
constexpr std::array<bool, 256> MAY_BEGIN_ID = [] {
    std::array<bool, 256> table{};
    for (char c : std::string_view("0123456789LJiR")) table[uint8_t(c)] = true;
    return table;
}();

// start plus the even distance at or below at - start.
int64_t same_parity(int64_t start, int64_t at) { return start + ((at - start) & ~int64_t{1}); }

}  // namespace

bool zero_header(const uint8_t* header) { return (id_at(header) | id_at(header + 4)) == 0; }

bool skip_zero_run(FileStream& file, int64_t start) {
    ReadBlock block;
    file.seek(start, SEEK_FROM_START);
    for (int size = FIRST_BLOCK;; size = next_block(size)) {
        const int64_t data = file.next_data();
        if (data < 0) return false;
        if (data > file.position) file.seek(same_parity(start, data), SEEK_FROM_START);
        const int64_t at = file.position;
        uint8_t* bytes = block.of(size);
        const int got = file.read(bytes, size);
        if (got <= 0) return false;
        const uint8_t* nonzero = std::find_if(bytes, bytes + got, [](uint8_t b) { return b != 0; });
        if (nonzero != bytes + got) {
            file.seek(same_parity(start, at + (nonzero - bytes)), SEEK_FROM_START);
            return true;
        }
    }
}

bool movi_chunk_id(const uint8_t* id) {
    if (!MAY_BEGIN_ID[id[0]]) return false;
    switch (id_at(id)) {
    case fourcc("LIST"):
    case fourcc("JUNK"):
    case fourcc("idx1"):
    case fourcc("RIFF"): return true;
    default: break;
    }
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
    ReadBlock block;
    int size = FIRST_BLOCK;
    for (int64_t at = from; at + 8 <= window_end; at += size, size = next_block(size)) {
        // The holes of a sparse file hold no header: they are passed without reading.
        file.seek(at, SEEK_FROM_START);
        const int64_t data = file.next_data();
        if (data < 0) return -1;
        if (data > at) {
            at = same_parity(from, data);
            if (at + 8 > window_end) return -1;
        }
        file.seek(at, SEEK_FROM_START);
        uint8_t* bytes = block.of(size + 8);
        const int got = file.read(bytes, size + 8);
        const int headers = std::min(got - 7, size);  // the positions a whole header follows
        for (int i = 0; i < headers; i += 2) {
            const uint8_t* header = bytes + i;
            if (movi_chunk_id(header) && at + i + 8 + int64_t{read_le32(header + 4)} <= file_end)
                return at + i;
        }
    }
    return -1;
}

}  // namespace corvimo
