// The stream headers and formats of the hdrl list: the first video stream and the first audio
// stream, their timing, formats, video properties and super indexes.
#include <algorithm>
#include <cstring>

#include "avi/avi_reader.h"
#include "avi/riff.h"

namespace corvimo {

namespace {

enum class Kind { none, video, audio };

// The walk over the chunks of the hdrl body. Each handler is given a chunk's data and the bytes
// of the body from there (available); false when the chunk needs more than that, which ends
// the walk.
struct HeaderWalk {
    AviReader& reader;
    // The kind of the stream whose strh came last, for the strf right after it.
    Kind kind = Kind::none;
    // The kind of the stream whose strl list the walk is in, for its super index: unlike kind,
    // it lasts until the next stream header.
    Kind owner = Kind::none;
    int32_t stream = 0;
    bool video_seen = false, video_format_seen = false, audio_seen = false;
    bool in_video_list = false;  // the chunks since the chosen video stream's strh are its own

    bool stream_header(const uint8_t* data, int64_t available);
    void video_properties(const uint8_t* chunk, int64_t available);
    bool video_format(const uint8_t* data, int64_t held, int64_t available);
    bool audio_format(const uint8_t* data, int64_t held, int64_t available);
};

bool HeaderWalk::stream_header(const uint8_t* data, int64_t available) {
    if (available < 36) return false;
    in_video_list = false;
    kind = Kind::none;
    if (same_id(data, fourcc("vids")) && !video_seen) {
        reader.video_scale = read_le32(data + 20);
        reader.video_rate = read_le32(data + 24);
        if (reader.video_scale != 0)
            reader.frames_per_second =
                double(reader.video_rate) / double(static_cast<int32_t>(reader.video_scale));
        reader.frame_count = static_cast<int32_t>(read_le32(data + 32));
        reader.video_start = read_le32(data + 28);
        reader.video_stream = stream;
        video_seen = true;
        in_video_list = true;
        kind = Kind::video;
    } else if (same_id(data, fourcc("auds")) && !audio_seen) {
        reader.audio_stream = stream;
        reader.audio_scale = read_le32(data + 20);
        reader.audio_rate = read_le32(data + 24);
        reader.audio_start = read_le32(data + 28);
        reader.audio_sample_size = available >= 48 ? read_le32(data + 44) : 0;
        reader.audio_total =
            static_cast<int32_t>(read_le32(data + 32) * uint32_t(reader.block_align()));
        audio_seen = true;
        kind = Kind::audio;
    }
    owner = kind;
    stream += 1;
    return true;
}

// The video properties header: the frame's display aspect ratio (x in the high 16 bits, y in
// the low) for a frame of the width and height it names.
void HeaderWalk::video_properties(const uint8_t* chunk, int64_t available) {
    if (!in_video_list || available < 32 || read_le32(chunk + 4) < 32) return;
    const uint8_t* data = chunk + 8;
    const uint32_t aspect = read_le32(data + 20);
    reader.frame_aspect_x = int32_t(aspect >> 16);
    reader.frame_aspect_y = int32_t(aspect & 0xFFFF);
    reader.frame_aspect_width = static_cast<int32_t>(read_le32(data + 24));
    reader.frame_aspect_height = static_cast<int32_t>(read_le32(data + 28));
}

bool HeaderWalk::video_format(const uint8_t* data, int64_t held, int64_t available) {
    if (available < 40) return false;
    std::memcpy(reader.video_format, data, 40);
    reader.video_config.assign(data + std::min<int64_t>(held, 40), data + held);
    reader.width = static_cast<int32_t>(read_le32(data + 4));
    reader.height = static_cast<int32_t>(read_le32(data + 8));
    video_format_seen = true;
    return true;
}

bool HeaderWalk::audio_format(const uint8_t* data, int64_t held, int64_t available) {
    if (available < 16) return false;
    reader.audio_format_tag = read_le16(data);
    // WAVE_FORMAT_EXTENSIBLE: the format tag opens the sub-format GUID.
    constexpr uint32_t EXTENSIBLE = 0xFFFE;
    if (reader.audio_format_tag == EXTENSIBLE && held >= 26)
        reader.audio_format_tag = read_le16(data + 24);
    reader.audio_sample_rate = read_le32(data + 4);
    reader.audio_channels = static_cast<int32_t>(read_le16(data + 2));
    reader.audio_bits = static_cast<int32_t>(read_le16(data + 14));
    if (reader.audio_bits == 0) reader.audio_bits = 16;
    return true;
}

}  // namespace

// True when the body names a video stream and its format.
bool AviReader::read_stream_headers(const std::vector<uint8_t>& header) {
    HeaderWalk walk{*this};
    const int64_t length = int64_t(header.size());
    for (int64_t p = 0; p + 8 <= length;) {
        const uint8_t* chunk = header.data() + p;
        const uint32_t id = id_at(chunk);
        if (id == fourcc("LIST")) {
            p += 12;
            continue;
        }
        const uint8_t* data = chunk + 8;
        const int64_t available = length - (p + 8);
        // What the chunk's data holds of the body.
        const int64_t held = std::min<int64_t>(read_le32(chunk + 4), available);
        bool whole = true;
        if (id == fourcc("strh")) {
            whole = walk.stream_header(data, available);
        } else if (id == fourcc("vprp")) {
            walk.video_properties(chunk, available);
        } else {
            if (id == fourcc("indx") && walk.owner != Kind::none)
                (walk.owner == Kind::video ? video_super_index : audio_super_index)
                    .assign(data, data + held);
            if (id == fourcc("strf") && walk.kind == Kind::video)
                whole = walk.video_format(data, held, available);
            else if (id == fourcc("strf") && walk.kind == Kind::audio)
                whole = walk.audio_format(data, held, available);
            walk.kind = Kind::none;
        }
        if (!whole) break;
        p += 8 + padded(read_le32(chunk + 4));
    }
    return walk.video_seen && walk.video_format_seen;
}

}  // namespace corvimo
