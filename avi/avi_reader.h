#pragma once
// The open AVI file: RIFF/AVI parsing, the frame and audio indexes, frame and audio reads,
// seeking by percent. Frames and audio bytes are read only through the operations below.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "avi/file_stream.h"

namespace corvimo {

// Little-endian access to byte arrays.
uint32_t read_le32(const uint8_t* p);
uint32_t read_le16(const uint8_t* p);
void write_le32(uint8_t* p, uint32_t value);

constexpr int CHUNK_INDEX_ENTRY_SIZE = 16;   // id, flags, offset, size
constexpr uint32_t AVI_KEYFRAME_FLAG = 0x10;

struct VideoIndexEntry {
    int64_t offset;   // file position of the frame data, just after its chunk header
    int32_t size;
    uint32_t flags;
};

struct AudioIndexEntry {
    int64_t offset;   // file position of the chunk data
    int32_t size;
    int32_t start;    // audio bytes in all earlier chunks
};

// Where the frame index came from.
enum class IndexSource { none, idx1_absolute, idx1_movi_relative, scan };

struct AviReader {
    FileStream* file = nullptr;
    uint8_t video_format[40] = {};
    int32_t width = 0;
    int32_t height = 0;
    // From the video stream's properties header, 0 without one: the display aspect ratio x:y of
    // a frame of frame_aspect_width x frame_aspect_height pixels.
    int32_t frame_aspect_x = 0, frame_aspect_y = 0;
    int32_t frame_aspect_width = 0, frame_aspect_height = 0;
    double frames_per_second = 0.0;
    int32_t video_stream = 0;
    std::atomic<int32_t> frame_count{0};
    char video_chunk_id[4] = {};
    std::atomic<int32_t> frame_cursor{0};
    int32_t audio_channels = 0;
    int32_t audio_bits = 0;
    int32_t audio_stream = 0;
    int32_t audio_total = 0;
    int32_t audio_chunk_count = 0;
    char audio_chunk_id[4] = {};
    int32_t audio_chunk_cursor = 0;
    int32_t audio_chunk_offset = 0;
    uint32_t raw_count = 0;
    int32_t raw_capacity = 0;
    uint8_t* raw_index = nullptr;
    VideoIndexEntry* video_index = nullptr;
    AudioIndexEntry* audio_index = nullptr;
    int64_t movi_position = 0;
    std::mutex lock;

    // Stream header timing: the video's dwStart (in frames), and the audio's dwStart, dwScale,
    // dwRate and dwSampleSize (0 in a header too short to hold it).
    uint32_t video_start = 0;
    uint32_t audio_start = 0, audio_scale = 0, audio_rate = 0, audio_sample_size = 0;

    // How the index was built, and the largest frame it lists (for the frame slots and --info).
    IndexSource index_source = IndexSource::none;
    int32_t largest_frame = 0;

    static AviReader* create(const std::string& path);
    static void destroy(AviReader* reader);

    int open();
    int check_riff();
    int parse(int build_index);
    int block_align() const;
    int append_raw_entry(const char id[4], uint32_t flags, uint32_t offset, uint32_t size);

    // Reads the frame at the cursor into destination (capacity bytes at most); returns the bytes
    // that now hold the frame, or -2 at the end of the video.
    int next_video_frame(uint8_t* destination, int32_t capacity);
    // Fills destination with up to n audio bytes across chunks; fewer only at the end of the audio.
    int read_audio(uint8_t* destination, int n);
    int set_frame_cursor(int frame);
    int seek_audio(int position);
    int is_keyframe(int frame) const;
    int seek_percent(int percent);
    // Moves the frame cursor to the keyframe at or before frame (at or after it when forward; the
    // end of the video when there is none), frame taken within the film, and the audio cursor to
    // match; returns the audio bytes from there to the end, as seek_percent does.
    int seek_frame(int frame, bool forward);
    int sync_audio_to_cursor();

private:
    AviReader() = default;
    int audio_position_of(int frame) const;
    int build_from_idx1(int64_t& data_base, IndexSource& source);
    void scan_movi();
    void resize_last_entry(int64_t data_start, int64_t next_header);
    bool begins_intra(int f);
    int first_intra_frame_from(int frame);
    // Puts the frame cursor at frame and the audio cursor at its sound; the audio bytes left.
    int land_on(int frame);
};

} // namespace corvimo
