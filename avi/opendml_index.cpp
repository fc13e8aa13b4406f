// The extended index of films over 1 GiB: each stream's super index ('indx' in its strl list)
// points at standard index chunks ('ix##', anywhere in the file, usually one per RIFF list), whose
// entries give every chunk's data position as a 64-bit base plus a 32-bit offset.
#include <algorithm>
#include <set>

#include "avi/avi_reader.h"

namespace corvimo {

namespace {

// Both index forms begin with 24 bytes: longs per entry (2), sub type (1), type (1), entries in
// use (4), chunk id (4), then 12 bytes: the base offset and a reserved long of a standard index.
constexpr int64_t INDEX_HEADER = 24;
constexpr uint8_t AVI_INDEX_OF_INDEXES = 0x00;
constexpr uint8_t AVI_INDEX_OF_CHUNKS = 0x01;
// Bit 31 of an entry's size marks a chunk that is not a keyframe.
constexpr uint32_t NOT_KEYFRAME = 0x80000000u;
// Entries kept per stream: far more than any film has (46 hours at 25 frames per second), and a
// bound on what lying entry counts can make the reader allocate.
constexpr size_t MAX_ENTRIES = size_t{1} << 22;
// Bytes of standard index entries read per stream, at most: room for MAX_ENTRIES entries of the
// field form, however many chunks a lying super index names.
constexpr int64_t MAX_ENTRY_BYTES = int64_t{MAX_ENTRIES} * 12;

uint64_t read_le64(const uint8_t* p) {
    return uint64_t{read_le32(p)} | uint64_t{read_le32(p + 4)} << 32;
}

struct Stream {
    uint32_t chunk_id;  // the stream's chunk id
    uint32_t mask;      // the bytes of it compared: STREAM_KIND_MASK for video ('NNdb', 'NNdc')
};

// Whether a 24-byte index header is that of a standard index of the stream.
bool standard_index_of(const uint8_t* header, const Stream& stream) {
    return header[3] == AVI_INDEX_OF_CHUNKS && read_le16(header) >= 2 &&
           same_id(header + 8, stream.chunk_id, stream.mask);
}

// Appends the entries of a standard index body (its 24-byte header and the entries after it)
// whose chunk data begins inside the file. False when the body is not a standard index of the
// stream.
bool take_standard_index(const uint8_t* body, int64_t length, const Stream& stream,
                         int64_t file_size, std::vector<VideoIndexEntry>& out) {
    if (length < INDEX_HEADER || !standard_index_of(body, stream)) return false;
    const int64_t longs = read_le16(body);
    const int64_t base =
        int64_t(std::min<uint64_t>(read_le64(body + 12), uint64_t{INT64_MAX} >> 1));
    // The entries in use, never more than the body holds.
    const int64_t entries =
        std::min<int64_t>(read_le32(body + 4), (length - INDEX_HEADER) / (longs * 4));
    for (int64_t i = 0; i < entries && out.size() < MAX_ENTRIES; ++i) {
        const uint8_t* entry = body + INDEX_HEADER + i * longs * 4;
        const int64_t offset = base + read_le32(entry);
        const uint32_t size = read_le32(entry + 4);
        if (offset < 8 || offset > file_size) continue;  // no byte of it lies in the file
        out.push_back(
            {offset, int32_t(size & ~NOT_KEYFRAME), size & NOT_KEYFRAME ? 0u : AVI_KEYFRAME_FLAG});
    }
    return true;
}

// The entries of the stream's super index, read from the standard index chunks it points to, in
// the super index's order. A chunk that is missing, not a standard index of the stream, or listed
// a second time adds nothing. False when the super index is not one.
bool read_super_index(FileStream& file, const std::vector<uint8_t>& super, const Stream& stream,
                      std::vector<VideoIndexEntry>& out) {
    const int64_t length = int64_t(super.size());
    file.seek(0, SEEK_FROM_START);
    const int64_t file_size = file.remaining();
    if (length < INDEX_HEADER) return false;
    // A super index may list the chunks itself, as a standard index does.
    if (super[3] == AVI_INDEX_OF_CHUNKS)
        return take_standard_index(super.data(), length, stream, file_size, out);
    if (super[3] != AVI_INDEX_OF_INDEXES || read_le16(super.data()) != 4) return false;
    const int64_t entries =
        std::min<int64_t>(read_le32(super.data() + 4), (length - INDEX_HEADER) / 16);
    std::set<int64_t> seen;
    std::vector<uint8_t> body;
    int64_t budget = MAX_ENTRY_BYTES;
    for (int64_t i = 0; i < entries && budget > 0; ++i) {
        const uint8_t* entry = super.data() + INDEX_HEADER + i * 16;
        const uint64_t at = read_le64(entry);
        if (at > uint64_t(file_size) || !seen.insert(int64_t(at)).second) continue;
        // The chunk header and the index header first: only a standard index of the stream has
        // its entries read, and only as many as it says are in use and its chunk holds.
        uint8_t header[8 + INDEX_HEADER];
        file.seek(int64_t(at), SEEK_FROM_START);
        if (file.read(header, int(sizeof header)) != int(sizeof header) || header[0] != 'i' ||
            header[1] != 'x' || !standard_index_of(header + 8, stream))
            continue;
        const int64_t wanted = int64_t{read_le32(header + 12)} * read_le16(header + 8) * 4;
        const int64_t size = std::min(
            {int64_t{read_le32(header + 4)} - INDEX_HEADER, wanted, file.remaining(), budget});
        if (size < 0) continue;
        body.assign(header + 8, header + 8 + INDEX_HEADER);
        body.resize(size_t(INDEX_HEADER + size));
        if (file.read(body.data() + INDEX_HEADER, int(size)) != size) continue;
        budget -= size;
        take_standard_index(body.data(), INDEX_HEADER + size, stream, file_size, out);
    }
    return true;
}

}  // namespace

// Builds the indexes from the super indexes of the chosen streams. Used only when the video's
// super index lists frames and, for a film with sound, the audio's lists audio chunks; false
// otherwise, leaving the indexes to idx1 or the scan.
bool AviReader::build_from_indx() {
    if (video_super_index.empty()) return false;
    std::vector<VideoIndexEntry> frames, audio;
    if (!read_super_index(*file, video_super_index, {id_at(video_chunk_id), STREAM_KIND_MASK},
                          frames) ||
        frames.empty())
        return false;
    if (audio_stream != 99 &&
        (!read_super_index(*file, audio_super_index, {id_at(audio_chunk_id), 0xFFFFFFFF}, audio) ||
         audio.empty()))
        return false;
    return take_indexes(frames, audio) == 1;
}

}  // namespace corvimo
