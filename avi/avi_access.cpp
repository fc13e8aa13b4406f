// Reading frames and audio bytes through the indexes, and moving the cursors.
#include <algorithm>
#include <cstring>

#include "avi/avi_reader.h"

namespace corvimo {

namespace {

// Reads count bytes at a file position; what the file cannot deliver reads as zeros.
void read_at(FileStream& file, int64_t offset, uint8_t* destination, int count) {
    file.seek(offset, SEEK_FROM_START);
    int got = file.read(destination, count);
    if (got < count) std::memset(destination + got, 0, size_t(count - got));
}

}  // namespace

int AviReader::next_video_frame(uint8_t* destination, int32_t capacity) {
    if (frame_cursor >= frame_count) return -2;
    std::lock_guard<std::mutex> guard(lock);
    // A seek may have moved the cursor since the test above: test again under the lock.
    int32_t cursor = frame_cursor;
    if (!video_index || cursor < 0 || cursor >= frame_count) return -2;
    const VideoIndexEntry& entry = video_index[cursor];
    // A frame larger than the destination is cut to it.
    int32_t size = std::clamp(entry.size, 0, std::max(capacity, 0));
    read_at(*file, entry.offset, destination, size);
    frame_cursor = cursor + 1;
    return size;
}

int AviReader::read_audio(uint8_t* destination, int n) {
    std::lock_guard<std::mutex> guard(lock);
    int delivered = 0;
    if (!audio_index) return 0;
    while (n > 0 && audio_chunk_cursor < audio_chunk_count) {
        const AudioIndexEntry& entry = audio_index[audio_chunk_cursor];
        int64_t rest = int64_t{entry.size} - audio_chunk_offset;
        if (rest <= 0) {
            if (audio_chunk_cursor >= audio_chunk_count - 1) break;
            audio_chunk_cursor += 1;
            audio_chunk_offset = 0;
            continue;
        }
        int take = static_cast<int>(std::min<int64_t>(n, rest));
        read_at(*file, entry.offset + audio_chunk_offset, destination + delivered, take);
        n -= take;
        delivered += take;
        audio_chunk_offset += take;
    }
    return delivered;
}

int AviReader::set_frame_cursor(int frame) {
    if (!video_index) return -1;
    frame_cursor = frame < 0 ? 0 : frame;
    return 1;
}

int AviReader::seek_audio(int position) {
    if (!audio_index) return -1;
    if (position < 0) position = 0;
    int low = 0, high = audio_chunk_count;
    while (low < high - 1) {
        int middle = (low + high) / 2;
        if (audio_index[middle].start > position)
            high = middle;
        else
            low = middle;
    }
    audio_chunk_cursor = low;
    // Small chunks are entered at their start.
    audio_chunk_offset = audio_index[low].size > 1000 ? position - audio_index[low].start : 0;
    return 0;
}

int AviReader::is_keyframe(int frame) const {
    if (!video_index) return 1;
    if (frame < 0) frame = 0;
    if (frame >= frame_count) return 0;
    return static_cast<int>(video_index[frame].flags & AVI_KEYFRAME_FLAG);
}

int AviReader::audio_position_of(int frame) const {
    if (frame_count <= 0) return 0;
    double exact = double(frame) / double(frame_count) * double(audio_total);
    int position = static_cast<int>(std::clamp(exact, double(INT32_MIN), double(INT32_MAX - 3)));
    return position + position % 4;
}

// True when the data of frame f (a frame of the index) begins an intra VOP.
bool AviReader::begins_intra(int f) {
    constexpr int LOOK = 1024;
    uint8_t head[LOOK];
    const VideoIndexEntry& entry = video_index[f];
    int n = std::clamp(entry.size, 0, LOOK);
    read_at(*file, entry.offset, head, n);
    for (int i = 0; i + 4 < n; ++i)
        if (head[i] == 0 && head[i + 1] == 0 && head[i + 2] == 1 && head[i + 3] == 0xB6)
            return (head[i + 4] >> 6) == 0;
    return false;
}

// The first frame at or after frame whose data begins an intra VOP; frame_count if none.
int AviReader::first_intra_frame_from(int frame) {
    for (int f = std::max(frame, 0); f < frame_count; ++f)
        if (begins_intra(f)) return f;
    return frame_count;
}

int AviReader::keyframe_at_or_after(int target) {
    int frame = target;
    while (frame < frame_count && !is_keyframe(frame)) ++frame;
    // No keyframe marked from the target on (always so in a scanned index): look at the frames.
    if (frame >= frame_count && video_index) frame = first_intra_frame_from(target);
    return frame;
}

int AviReader::seek_audio_to_frame(int frame) {
    if (!audio_index) return 1;
    int position = audio_position_of(frame);
    seek_audio(position);
    return static_cast<int>(int64_t{audio_total} - position);
}

int AviReader::land_on(int frame) {
    set_frame_cursor(frame);
    return seek_audio_to_frame(frame);
}

int AviReader::seek_percent(int percent) {
    std::lock_guard<std::mutex> guard(lock);
    int32_t target = static_cast<int32_t>(uint32_t(frame_count) * uint32_t(percent)) / 100;
    if (target < 0) target = 0;
    return land_on(keyframe_at_or_after(target));
}

int AviReader::seek_frame(int frame, bool forward) {
    std::lock_guard<std::mutex> guard(lock);
    if (frame_count <= 0) return land_on(0);
    const int target = std::clamp(frame, 0, frame_count - 1);
    if (forward) return land_on(keyframe_at_or_after(target));
    int f = target;
    while (f > 0 && !is_keyframe(f)) --f;
    // No keyframe marked at or before the target (a scanned index): look at the frames.
    if (!is_keyframe(f) && video_index) {
        f = target;
        while (f > 0 && !begins_intra(f)) --f;
    }
    return land_on(f);
}

int AviReader::sync_audio_to_cursor() {
    if (!audio_index) return 1;
    std::lock_guard<std::mutex> guard(lock);
    return seek_audio_to_frame(frame_cursor);
}

}  // namespace corvimo
