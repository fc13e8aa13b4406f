// Opening an AVI file: the RIFF check, the walk over its chunks and headers (through every RIFF
// list of the file), and the frame and audio indexes built from the extended index, from idx1 or
// from a scan of the movi lists.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "avi/avi_reader.h"
#include "avi/chunk_walk.h"

namespace corvimo {

uint32_t read_le32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

uint32_t read_le16(const uint8_t* p) { return uint32_t{p[0]} | uint32_t{p[1]} << 8; }

void write_le32(uint8_t* p, uint32_t value) {
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
    p[2] = static_cast<uint8_t>(value >> 16);
    p[3] = static_cast<uint8_t>(value >> 24);
}

namespace {

bool same_id(const void* a, const char* b, size_t n = 4) { return std::memcmp(a, b, n) == 0; }

int64_t padded(uint32_t size) { return (int64_t{size} + 1) & ~int64_t{1}; }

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

bool scan_takes(const uint8_t* id) {
    bool video = (id[2] == 'd' || id[2] == 'D') &&
                 (id[3] == 'b' || id[3] == 'B' || id[3] == 'c' || id[3] == 'C');
    bool audio = (id[2] == 'w' || id[2] == 'W') && (id[3] == 'b' || id[3] == 'B');
    return video || audio;
}

}  // namespace

AviReader* AviReader::create(const std::string& path) {
    AviReader* reader = new (std::nothrow) AviReader();
    if (!reader) return nullptr;
    reader->file = new (std::nothrow) FileStream();
    if (reader->file) reader->file->open(path);
    return reader;
}

void AviReader::destroy(AviReader* reader) {
    if (!reader) return;
    if (reader->file) reader->file->close();
    delete reader->file;
    std::free(reader->video_index);
    std::free(reader->audio_index);
    std::free(reader->raw_index);
    delete reader;
}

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
    return same_id(header, "RIFF") && same_id(header + 8, "AVI ") ? 1 : 0;
}

int AviReader::block_align() const {
    int product = audio_channels * ((audio_bits + 7) / 8);
    return product == 0 ? 1 : product;
}

int AviReader::append_raw_entry(const char id[4], uint32_t flags, uint32_t offset, uint32_t size) {
    if (int64_t{raw_count} >= raw_capacity) {
        size_t bytes = (size_t(raw_capacity) + 4096) * CHUNK_INDEX_ENTRY_SIZE;
        auto* grown = static_cast<uint8_t*>(std::realloc(raw_index, bytes));
        if (!grown) return -1;
        raw_index = grown;
        raw_capacity += 4096;
    }
    uint8_t* record = raw_index + size_t{raw_count} * CHUNK_INDEX_ENTRY_SIZE;
    std::memcpy(record, id, 4);
    write_le32(record + 4, flags);
    write_le32(record + 8, offset);
    write_le32(record + 12, size);
    raw_count += 1;
    return 0;
}

int AviReader::parse(int build_index) {
    index_source = IndexSource::none;
    riff_lists = 1;
    raw_high.clear();
    video_config.clear();
    video_super_index.clear();
    audio_super_index.clear();
    // A. The top-level chunks: the hdrl body, where the first movi begins, and idx1. A later RIFF
    // list ('AVIX') is entered, whatever size it announces: its chunks are walked as top-level.
    uint8_t* header = nullptr;
    int64_t header_length = 0;
    for (;;) {
        const int64_t at = file->seek(0, SEEK_FROM_CURRENT);
        uint8_t chunk[8];
        if (file->read(chunk, 8) != 8) break;
        if (zero_header(chunk)) {
            if (!skip_zero_run(*file, at)) break;
            continue;
        }
        int64_t size = padded(read_le32(chunk + 4));
        if (same_id(chunk, "RIFF")) {
            uint8_t type[4];
            if (file->read(type, 4) != 4) break;
            riff_lists += 1;
        } else if (same_id(chunk, "LIST")) {
            uint8_t type[4];
            if (file->read(type, 4) != 4) {
                std::free(header);
                return 0;
            }
            int64_t rest = size - 4;
            if (same_id(type, "hdrl")) {
                // A body longer than what is left of the file cannot be read whole.
                if (rest < 0 || rest > file->remaining() || rest > MAX_HEADER_BYTES) {
                    std::free(header);
                    return 0;
                }
                std::free(header);
                header = static_cast<uint8_t*>(std::malloc(rest > 0 ? size_t(rest) : 1));
                header_length = rest;
                if (!header || file->read(header, int(rest)) != rest) {
                    std::free(header);
                    return 0;
                }
            } else {
                if (same_id(type, "movi") && movi_position == 0)
                    movi_position = file->seek(0, SEEK_FROM_CURRENT);
                file->seek(rest, SEEK_FROM_CURRENT);
            }
        } else if (same_id(chunk, "idx1")) {
            // Never more room than the file can fill; records beyond the bytes read are dropped.
            int64_t room = std::min({size, file->remaining(), MAX_INDEX_BYTES});
            std::free(raw_index);
            raw_index = static_cast<uint8_t*>(std::malloc(room > 0 ? size_t(room) : 1));
            if (!raw_index) {
                raw_capacity = 0;
                raw_count = 0;
                std::free(header);
                return 0;
            }
            raw_capacity = static_cast<int32_t>(room / CHUNK_INDEX_ENTRY_SIZE);
            int got = file->read(raw_index, int(room));
            raw_count = static_cast<uint32_t>(got / CHUNK_INDEX_ENTRY_SIZE);
            if (got < size) break;
        } else {
            file->seek(size, SEEK_FROM_CURRENT);
        }
        if (file->seek(0, SEEK_FROM_CURRENT) <= at) break;  // a walk that cannot advance stops
    }
    if (!header || movi_position == 0) {
        std::free(header);
        return 0;
    }

    // B. The stream headers and formats in the hdrl body.
    // The kind of the stream whose strl list the walk is in, for its super index: unlike kind,
    // it lasts until the next stream header.
    enum Kind { NONE, VIDEO, AUDIO } kind = NONE, owner = NONE;
    int32_t stream = 0;
    bool video_seen = false, video_format_seen = false, audio_seen = false;
    bool in_video_list = false;  // the chunks since the chosen video stream's strh are its own
    for (int64_t p = 0; p < header_length;) {
        if (p + 8 > header_length) break;
        const uint8_t* chunk = header + p;
        if (same_id(chunk, "LIST")) {
            p += 12;
            continue;
        }
        const uint8_t* data = chunk + 8;
        int64_t available = header_length - (p + 8);
        if (same_id(chunk, "strh")) {
            if (available < 36) break;
            in_video_list = false;
            if (same_id(data, "vids") && !video_seen) {
                int32_t scale = static_cast<int32_t>(read_le32(data + 20));
                video_scale = read_le32(data + 20);
                video_rate = read_le32(data + 24);
                if (scale != 0) frames_per_second = double(read_le32(data + 24)) / double(scale);
                frame_count = static_cast<int32_t>(read_le32(data + 32));
                video_start = read_le32(data + 28);
                video_stream = stream;
                video_seen = true;
                in_video_list = true;
                kind = VIDEO;
            } else if (same_id(data, "auds") && !audio_seen) {
                audio_stream = stream;
                audio_scale = read_le32(data + 20);
                audio_rate = read_le32(data + 24);
                audio_start = read_le32(data + 28);
                audio_sample_size = available >= 48 ? read_le32(data + 44) : 0;
                audio_total = static_cast<int32_t>(read_le32(data + 32) * uint32_t(block_align()));
                audio_seen = true;
                kind = AUDIO;
            } else {
                kind = NONE;
            }
            owner = kind;
            stream += 1;
        } else if (same_id(chunk, "vprp")) {
            // The video properties header: the frame's display aspect ratio (x in the high
            // 16 bits, y in the low) for a frame of the width and height it names.
            if (in_video_list && available >= 32 && read_le32(chunk + 4) >= 32) {
                const uint32_t aspect = read_le32(data + 20);
                frame_aspect_x = int32_t(aspect >> 16);
                frame_aspect_y = int32_t(aspect & 0xFFFF);
                frame_aspect_width = static_cast<int32_t>(read_le32(data + 24));
                frame_aspect_height = static_cast<int32_t>(read_le32(data + 28));
            }
        } else {
            // What the chunk's data holds of the header buffer.
            const int64_t held = std::min<int64_t>(read_le32(chunk + 4), available);
            if (same_id(chunk, "indx") && owner != NONE)
                (owner == VIDEO ? video_super_index : audio_super_index).assign(data, data + held);
            if (same_id(chunk, "strf") && kind == VIDEO) {
                if (available < 40) break;
                std::memcpy(video_format, data, 40);
                video_config.assign(data + std::min<int64_t>(held, 40), data + held);
                width = static_cast<int32_t>(read_le32(data + 4));
                height = static_cast<int32_t>(read_le32(data + 8));
                video_format_seen = true;
            } else if (same_id(chunk, "strf") && kind == AUDIO) {
                if (available < 16) break;
                audio_format_tag = read_le16(data);
                // WAVE_FORMAT_EXTENSIBLE: the format tag opens the sub-format GUID.
                constexpr uint32_t EXTENSIBLE = 0xFFFE;
                if (audio_format_tag == EXTENSIBLE && held >= 26)
                    audio_format_tag = read_le16(data + 24);
                audio_sample_rate = read_le32(data + 4);
                audio_channels = static_cast<int32_t>(read_le16(data + 2));
                audio_bits = static_cast<int32_t>(read_le16(data + 14));
                if (audio_bits == 0) audio_bits = 16;
            }
            kind = NONE;
        }
        p += 8 + padded(read_le32(chunk + 4));
    }
    std::free(header);
    // A stream length of 0 is no reason to refuse a film whose index lists frames: the index
    // built below counts them.
    if (!video_seen || !video_format_seen || (frame_count == 0 && !build_index)) return 0;

    // C. The chunk ids of the chosen streams.
    make_chunk_id(video_chunk_id, video_stream, 'd', 'b');
    if (audio_channels == 0) audio_stream = 99;
    make_chunk_id(audio_chunk_id, audio_stream, 'w', 'b');
    file->seek(movi_position, SEEK_FROM_START);
    if (!build_index) return 1;

    // D. The extended index when the stream headers carry one that lists the chunks. Otherwise
    // trust idx1 when its first video record points at a matching chunk header; failing that (no
    // idx1, no video record in it, no match, or a file of several RIFF lists, of which idx1
    // covers only the first) scan the movi lists.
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

    // E. The frame and audio indexes from the records.
    std::vector<VideoIndexEntry> frames, audio;
    for (uint32_t i = 0; i < raw_count; ++i) {
        const uint8_t* record = raw_index + size_t{i} * CHUNK_INDEX_ENTRY_SIZE;
        const int64_t offset = data_base + read_le32(record + 8) +
                               (i < raw_high.size() ? int64_t{raw_high[i]} << 32 : 0);
        const VideoIndexEntry entry{offset, static_cast<int32_t>(read_le32(record + 12)),
                                    read_le32(record + 4)};
        if (same_id(record, video_chunk_id, 3))
            frames.push_back(entry);
        else if (same_id(record, audio_chunk_id))
            audio.push_back(entry);
    }
    if (!take_indexes(frames, audio)) return 0;
    index_source = source;
    return 1;
}

// Makes the frame and audio indexes of the entries given (the flags of audio entries unused);
// 0 when there is no frame or the memory cannot be had.
int AviReader::take_indexes(std::vector<VideoIndexEntry>& frames,
                            std::vector<VideoIndexEntry>& audio) {
    frame_count = static_cast<int32_t>(frames.size());
    audio_chunk_count = static_cast<int32_t>(audio.size());
    if (frames.empty()) return 0;
    std::free(video_index);
    std::free(audio_index);
    audio_index = nullptr;
    video_index =
        static_cast<VideoIndexEntry*>(std::malloc(sizeof(VideoIndexEntry) * frames.size()));
    if (!audio.empty())
        audio_index =
            static_cast<AudioIndexEntry*>(std::malloc(sizeof(AudioIndexEntry) * audio.size()));
    if (!video_index || (!audio.empty() && !audio_index)) {
        std::free(video_index);
        std::free(audio_index);
        video_index = nullptr;
        audio_index = nullptr;
        audio_chunk_count = 0;
        return 0;
    }
    uint32_t running_total = 0;
    largest_frame = 0;
    // The frame slots are sized from largest_frame: it counts only the bytes the file holds,
    // so that a lying index size cannot make the player reserve gigabytes.
    file->seek(0, SEEK_FROM_START);
    const int64_t file_size = file->remaining();
    std::copy(frames.begin(), frames.end(), video_index);
    for (const VideoIndexEntry& f : frames) {
        int64_t held = std::clamp<int64_t>(file_size - f.offset, 0, std::max(f.size, 0));
        if (held > largest_frame) largest_frame = static_cast<int32_t>(held);
    }
    for (size_t i = 0; i < audio.size(); ++i) {
        audio_index[i] = {audio[i].offset, audio[i].size, static_cast<int32_t>(running_total)};
        // A size negative as signed adds nothing, and the sum stops at 2 GiB: start never
        // decreases, which the binary search of seek_audio relies on.
        running_total =
            std::min<uint32_t>(running_total + uint32_t(std::max(audio[i].size, 0)), INT32_MAX);
    }
    audio_total = static_cast<int32_t>(running_total);
    file->seek(movi_position, SEEK_FROM_START);
    frame_cursor = 0;
    return 1;
}

// Tests idx1's first video record against the chunk header it points at, as an absolute offset
// and then as one counted from the 'movi' list type. Leaves source at scan when idx1 is absent,
// lists no video record or matches neither way; 0 when a tested header cannot be read.
int AviReader::build_from_idx1(int64_t& data_base, IndexSource& source) {
    if (!raw_index) return 1;
    const uint8_t* first = nullptr;
    for (uint32_t i = 0; i < raw_count && !first; ++i) {
        const uint8_t* record = raw_index + size_t{i} * CHUNK_INDEX_ENTRY_SIZE;
        if (same_id(record, video_chunk_id, 3)) first = record;
    }
    if (!first) return 1;
    const uint32_t offset = read_le32(first + 8), size = read_le32(first + 12);
    auto matches_at = [&](int64_t position, bool& matched) {
        uint8_t chunk[8];
        file->seek(position, SEEK_FROM_START);
        if (file->read(chunk, 8) != 8) return false;
        matched =
            same_id(chunk, reinterpret_cast<const char*>(first)) && read_le32(chunk + 4) == size;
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
    raw_count = 0;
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
        if (same_id(chunk, "LIST") || same_id(chunk, "RIFF")) {
            file->seek(4, SEEK_FROM_CURRENT);
            continue;
        }
        const uint32_t size = read_le32(chunk + 4);
        if (scan_takes(chunk)) {
            if (append_raw_entry(reinterpret_cast<const char*>(chunk), 0, uint32_t(at - base),
                                 size) == 0)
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
    if (raw_count == 0) return;
    uint8_t* record = raw_index + size_t{raw_count - 1} * CHUNK_INDEX_ENTRY_SIZE;
    const int64_t high = raw_high.size() == raw_count ? int64_t{raw_high.back()} << 32 : 0;
    if (movi_position - 4 + read_le32(record + 8) + high + 8 != data_start) return;
    write_le32(record + 12, uint32_t(next_header - data_start));
}

}  // namespace corvimo
