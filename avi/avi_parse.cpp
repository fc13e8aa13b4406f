// Opening an AVI file: the RIFF check, the walk over its top-level chunks (through every RIFF
// list of the file), and the frame and audio indexes built from the extended index, from idx1 or
// from a scan of the movi lists.
#include <algorithm>
#include <new>
#include <vector>

#include "avi/avi_reader.h"
#include "avi/chunk_walk.h"
#include "avi/riff.h"

namespace corvimo {

namespace {

// The most a header list or an index may take: far more than any film needs, and never the
// gigabytes that a lying size over a sparse file would have read into memory.
constexpr int64_t MAX_HEADER_BYTES = 16 << 20;
constexpr int64_t MAX_INDEX_BYTES = 64 << 20;

void make_chunk_id(char id[4], int32_t stream, char a, char b) {
    id[0] = static_cast<char>('0' + stream / 10);
    id[1] = static_cast<char>('0' + stream % 10);
    id[2] = a;
    id[3] = b;
}

}  // namespace

AviReader* AviReader::create(const std::string& path) {
    std::unique_ptr<AviReader> reader(new (std::nothrow) AviReader());
    if (!reader) return nullptr;
    reader->file.reset(new (std::nothrow) FileStream());
    if (reader->file) reader->file->open(path);
    return reader.release();
}

void AviReader::destroy(AviReader* reader) { delete reader; }

int AviReader::open() {
    if (!file || !check_riff()) return 0;
    if (parse(1)) return 1;
    // The index could not be built: open with the headers alone.
    file->seek(0, SEEK_FROM_START);
    check_riff();
    return parse(0) ? 1 : 0;
}

int AviReader::check_riff() {
    uint8_t header[12];
    if (file->read(header, 12) != 12) return 0;
    return same_id(header, fourcc("RIFF")) && same_id(header + 8, fourcc("AVI ")) ? 1 : 0;
}

int AviReader::block_align() const {
    int product = audio_channels * ((audio_bits + 7) / 8);
    return product == 0 ? 1 : product;
}

// Reads the headers, and with build_index the frame and audio indexes; 0 when the file is not a
// film that can be opened so (or the memory for its headers and indexes cannot be had).
int AviReader::parse(int build_index) try {
    index_source = IndexSource::none;
    riff_lists = 1;
    raw_high.clear();
    video_config.clear();
    video_super_index.clear();
    audio_super_index.clear();
    std::optional<std::vector<uint8_t>> header;  // the hdrl body
    if (!walk_top_level(header) || !header || movi_position == 0) return 0;
    // A stream length of 0 is no reason to refuse a film whose index lists frames: the index
    // built then counts them.
    if (!read_stream_headers(*header) || (frame_count == 0 && !build_index)) return 0;
    name_stream_chunks();
    file->seek(movi_position, SEEK_FROM_START);
    return build_index ? build_frame_index() : 1;
} catch (const std::bad_alloc&) {
    return 0;
}

// The top-level chunks: the hdrl body, where the first movi begins, and idx1. A later RIFF list
// ('AVIX') is entered, whatever size it announces: its chunks are walked as top-level. False
// when the file cannot be opened.
bool AviReader::walk_top_level(std::optional<std::vector<uint8_t>>& header) {
    for (;;) {
        const int64_t at = file->seek(0, SEEK_FROM_CURRENT);
        uint8_t chunk[8];
        if (file->read(chunk, 8) != 8) return true;
        if (zero_header(chunk)) {
            if (!skip_zero_run(*file, at)) return true;
            continue;
        }
        const uint32_t id = id_at(chunk);
        const int64_t size = padded(read_le32(chunk + 4));
        if (id == fourcc("RIFF")) {
            uint8_t type[4];
            if (file->read(type, 4) != 4) return true;
            riff_lists += 1;
        } else if (id == fourcc("LIST")) {
            if (!enter_list(size, header)) return false;
        } else if (id == fourcc("idx1")) {
            if (!read_idx1(size)) return true;
        } else {
            file->seek(size, SEEK_FROM_CURRENT);
        }
        if (file->seek(0, SEEK_FROM_CURRENT) <= at) return true;  // a walk that cannot advance
    }
}

// A top-level list of `size` bytes (its type and body), the stream just after its header: the
// hdrl body is read into header, the first movi list's position kept, any other list passed.
// False when its type or the hdrl body cannot be read.
bool AviReader::enter_list(int64_t size, std::optional<std::vector<uint8_t>>& header) {
    uint8_t type[4];
    if (file->read(type, 4) != 4) return false;
    const int64_t rest = size - 4;
    if (same_id(type, fourcc("hdrl"))) {
        // A body longer than what is left of the file cannot be read whole.
        if (rest < 0 || rest > file->remaining() || rest > MAX_HEADER_BYTES) return false;
        header.emplace(size_t(rest));
        return file->read(header->data(), int(rest)) == rest;
    }
    if (same_id(type, fourcc("movi")) && movi_position == 0)
        movi_position = file->seek(0, SEEK_FROM_CURRENT);
    file->seek(rest, SEEK_FROM_CURRENT);
    return true;
}

// The records of an idx1 chunk of `size` bytes, the stream just after its header, read in blocks.
// Never more of them than MAX_INDEX_BYTES hold, nor than the file holds: records beyond are
// dropped. The records that lie in a hole of a sparse file are zeros, which name no chunk: they
// are passed without reading. False when the records kept or the file end before the chunk
// does, which ends the walk.
bool AviReader::read_idx1(int64_t size) {
    constexpr int64_t IDX1_BLOCK = 1 << 20;  // a multiple of the record size
    const int64_t start = file->seek(0, SEEK_FROM_CURRENT);
    const int64_t end = start + std::min(size, file->remaining());
    raw_index.clear();
    int64_t at = start;
    while (at < end && int64_t(raw_index.size()) < MAX_INDEX_BYTES) {
        const int64_t data = file->next_data();
        if (data < 0 || data >= end) {
            at = end;
            break;
        }
        at += (data - at) / CHUNK_INDEX_ENTRY_SIZE * CHUNK_INDEX_ENTRY_SIZE;
        const size_t kept = raw_index.size();
        const int64_t wanted = std::min({IDX1_BLOCK, end - at, MAX_INDEX_BYTES - int64_t(kept)});
        raw_index.resize(kept + size_t(wanted));
        file->seek(at, SEEK_FROM_START);
        const int got = file->read(raw_index.data() + kept, int(wanted));
        raw_index.resize(kept + size_t(got));
        at += got;
        if (got < wanted) break;
    }
    raw_index.resize(raw_index.size() / CHUNK_INDEX_ENTRY_SIZE * CHUNK_INDEX_ENTRY_SIZE);
    file->seek(at, SEEK_FROM_START);
    return at >= start + size;
}

// The chunk ids of the chosen streams ('99wb', which no chunk has, for a film without sound).
void AviReader::name_stream_chunks() {
    make_chunk_id(video_chunk_id, video_stream, 'd', 'b');
    if (audio_channels == 0) audio_stream = 99;
    make_chunk_id(audio_chunk_id, audio_stream, 'w', 'b');
}

// The extended index when the stream headers carry one that lists the chunks. Otherwise trust
// idx1 when its first video record points at a matching chunk header; failing that (no idx1, no
// video record in it, no match, or a file of several RIFF lists, of which idx1 covers only the
// first) scan the movi lists. Then the frame and audio indexes from the records.
int AviReader::build_frame_index() {
    if (build_from_indx()) {
        index_source = IndexSource::indx;
        return 1;
    }
    int64_t data_base = 0;
    IndexSource source = IndexSource::scan;
    if (riff_lists == 1 && !build_from_idx1(data_base, source)) return 0;
    if (source == IndexSource::scan) {
        scan_movi();
        data_base = movi_position + 4;
    }
    std::vector<VideoIndexEntry> frames, audio;
    const uint32_t video = id_at(video_chunk_id), sound = id_at(audio_chunk_id);
    for (uint32_t i = 0; i < raw_count(); ++i) {
        const uint8_t* record = raw_index.data() + size_t{i} * CHUNK_INDEX_ENTRY_SIZE;
        const int64_t offset = data_base + read_le32(record + 8) +
                               (i < raw_high.size() ? int64_t{raw_high[i]} << 32 : 0);
        const VideoIndexEntry entry{offset, static_cast<int32_t>(read_le32(record + 12)),
                                    read_le32(record + 4)};
        if (same_id(record, video, STREAM_KIND_MASK))
            frames.push_back(entry);
        else if (same_id(record, sound))
            audio.push_back(entry);
    }
    if (!take_indexes(frames, audio)) return 0;
    index_source = source;
    return 1;
}

// Makes the frame and audio indexes of the entries given (the flags of audio entries unused);
// 0 when there is no frame.
int AviReader::take_indexes(const std::vector<VideoIndexEntry>& frames,
                            const std::vector<VideoIndexEntry>& audio) {
    frame_count = static_cast<int32_t>(frames.size());
    audio_chunk_count = static_cast<int32_t>(audio.size());
    if (frames.empty()) return 0;
    auto video = std::make_unique<VideoIndexEntry[]>(frames.size());
    auto sound = audio.empty() ? nullptr : std::make_unique<AudioIndexEntry[]>(audio.size());
    uint32_t running_total = 0;
    largest_frame = 0;
    // The frame slots are sized from largest_frame: it counts only the bytes the file holds,
    // so that a lying index size cannot make the player reserve gigabytes.
    file->seek(0, SEEK_FROM_START);
    const int64_t file_size = file->remaining();
    std::copy(frames.begin(), frames.end(), video.get());
    for (const VideoIndexEntry& f : frames) {
        int64_t held = std::clamp<int64_t>(file_size - f.offset, 0, std::max(f.size, 0));
        if (held > largest_frame) largest_frame = static_cast<int32_t>(held);
    }
    for (size_t i = 0; i < audio.size(); ++i) {
        sound[i] = {audio[i].offset, audio[i].size, static_cast<int32_t>(running_total)};
        // A size negative as signed adds nothing, and the sum stops at 2 GiB: start never
        // decreases, which the binary search of seek_audio relies on.
        running_total =
            std::min<uint32_t>(running_total + uint32_t(std::max(audio[i].size, 0)), INT32_MAX);
    }
    video_index = std::move(video);
    audio_index = std::move(sound);
    audio_total = static_cast<int32_t>(running_total);
    file->seek(movi_position, SEEK_FROM_START);
    frame_cursor = 0;
    return 1;
}

// Tests idx1's first video record against the chunk header it points at, as an absolute offset
// and then as one counted from the 'movi' list type. Leaves source at scan when idx1 is absent,
// lists no video record or matches neither way; 0 when a tested header cannot be read.
int AviReader::build_from_idx1(int64_t& data_base, IndexSource& source) {
    const uint8_t* first = nullptr;
    const uint32_t video = id_at(video_chunk_id);
    for (uint32_t i = 0; i < raw_count() && !first; ++i) {
        const uint8_t* record = raw_index.data() + size_t{i} * CHUNK_INDEX_ENTRY_SIZE;
        if (same_id(record, video, STREAM_KIND_MASK)) first = record;
    }
    if (!first) return 1;
    const uint32_t offset = read_le32(first + 8), size = read_le32(first + 12);
    auto matches_at = [&](int64_t position, bool& matched) {
        uint8_t chunk[8];
        file->seek(position, SEEK_FROM_START);
        if (file->read(chunk, 8) != 8) return false;
        matched = same_id(chunk, id_at(first)) && read_le32(chunk + 4) == size;
        return true;
    };
    bool matched = false;
    if (!matches_at(offset, matched)) return 0;
    if (matched) {
        data_base = 8;
        source = IndexSource::idx1_absolute;
        return 1;
    }
    if (!matches_at(movi_position - 4 + offset, matched)) return 0;
    if (matched) {
        data_base = movi_position + 4;
        source = IndexSource::idx1_movi_relative;
    }
    return 1;
}

}  // namespace corvimo
