// The scan of the movi lists for frame and audio chunks, for a film whose index is missing or
// cannot be trusted.
#include <algorithm>

#include "avi/avi_reader.h"
#include "avi/chunk_walk.h"
#include "avi/riff.h"

namespace corvimo {

namespace {

// Whether the scan records the chunk: 'NNdb', 'NNdc' and 'NNwb', the letters in either case.
bool scan_takes(const uint8_t* id) {
    const bool video = (id[2] == 'd' || id[2] == 'D') &&
                       (id[3] == 'b' || id[3] == 'B' || id[3] == 'c' || id[3] == 'C');
    const bool audio = (id[2] == 'w' || id[2] == 'W') && (id[3] == 'b' || id[3] == 'B');
    return video || audio;
}

}  // namespace

void AviReader::append_raw_entry(const uint8_t id[4], uint32_t offset, uint32_t size) {
    uint8_t record[CHUNK_INDEX_ENTRY_SIZE];
    std::copy(id, id + 4, record);
    write_le32(record + 4, 0);
    write_le32(record + 8, offset);
    write_le32(record + 12, size);
    raw_index.insert(raw_index.end(), record, record + CHUNK_INDEX_ENTRY_SIZE);
}

// Scans from the movi list to the end of the file for frame and audio chunks, recording their
// headers counted from the 'movi' list type: the low 32 bits in the record, the high ones in
// raw_high, so that every RIFF list of a film of any size is reached. A chunk
// header that is not one of a movi list, or a size that runs past the end of the file, means
// the chunk before lied about its size: the scan looks for the next chunk header after that
// chunk's data began, and gives the lying chunk the bytes up to there.
void AviReader::scan_movi() {
    const int64_t base = movi_position - 4;
    file->seek(0, SEEK_FROM_START);
    const int64_t file_end = file->remaining();
    file->seek(movi_position, SEEK_FROM_START);
    raw_index.clear();
    raw_high.clear();
    int64_t data_start = -1;  // where the data of the last frame or audio chunk began
    uint8_t chunk[8];
    for (;;) {
        const int64_t at = file->seek(0, SEEK_FROM_CURRENT);
        if (file->read(chunk, 8) != 8) break;
        if (zero_header(chunk)) {
            if (!skip_zero_run(*file, at)) break;
            continue;
        }
        if (!movi_chunk_id(chunk) && data_start >= 0) {
            const int64_t next = find_chunk_header(*file, data_start);
            if (next < 0) break;
            resize_last_entry(data_start, next);
            data_start = -1;
            file->seek(next, SEEK_FROM_START);
            continue;
        }
        data_start = -1;
        const uint32_t id = id_at(chunk);
        if (id == fourcc("LIST") || id == fourcc("RIFF")) {
            file->seek(4, SEEK_FROM_CURRENT);
            continue;
        }
        const uint32_t size = read_le32(chunk + 4);
        if (scan_takes(chunk)) {
            append_raw_entry(chunk, uint32_t(at - base), size);
            raw_high.push_back(uint32_t((at - base) >> 32));
            data_start = at + 8;
        }
        file->seek(padded(size), SEEK_FROM_CURRENT);
        if (data_start >= 0 && file->seek(0, SEEK_FROM_CURRENT) > file_end) {
            // Past the end: a truncated last chunk, or a lie with more chunks behind it.
            const int64_t next = find_chunk_header(*file, data_start);
            if (next < 0) break;
            resize_last_entry(data_start, next);
            data_start = -1;
            file->seek(next, SEEK_FROM_START);
        }
    }
}

// The last record scanned, when its data began at data_start, ends where the next header is.
void AviReader::resize_last_entry(int64_t data_start, int64_t next_header) {
    const uint32_t count = raw_count();
    if (count == 0) return;
    uint8_t* record = raw_index.data() + size_t{count - 1} * CHUNK_INDEX_ENTRY_SIZE;
    const int64_t high = raw_high.size() == count ? int64_t{raw_high.back()} << 32 : 0;
    if (movi_position - 4 + read_le32(record + 8) + high + 8 != data_start) return;
    write_le32(record + 12, uint32_t(next_header - data_start));
}

}  // namespace corvimo
