#pragma once
// The open AVI file: RIFF/AVI parsing, the frame and audio indexes, frame and audio reads,
// seeking by percent. Frames and audio bytes are read only through the operations below.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "avi/file_stream.h"
#include "avi/riff.h"

namespace corvimo {

constexpr int CHUNK_INDEX_ENTRY_SIZE = 16;  // id, flags, offset, size
constexpr uint32_t AVI_KEYFRAME_FLAG = 0x10;

// File positions are 64-bit. The 32-bit offsets of the index records are widened where they are
// read: an idx1 offset plus its data base, a standard index entry's offset plus the chunk's
// 64-bit base; the scan keeps the high 32 bits of its records' offsets beside them (raw_high).
struct VideoIndexEntry {
    int64_t offset;  // file position of the frame data, just after its chunk header
    int32_t size;
    uint32_t flags;
};

struct AudioIndexEntry {
    int64_t offset;  // file position of the chunk data
    int32_t size;
    int32_t start;  // audio bytes in all earlier chunks
};

// Where the frame index came from: idx1 (either offset convention), the extended index of the
// stream headers ('indx' super indexes and the 'ix##' chunks they point to), or a scan.
enum class IndexSource { none, idx1_absolute, idx1_movi_relative, indx, scan };

// Audio format tags of the audio stream format.
constexpr uint32_t AUDIO_FORMAT_PCM = 0x0001;
constexpr uint32_t AUDIO_FORMAT_MPEG = 0x0050;
constexpr uint32_t AUDIO_FORMAT_MPEG_LAYER3 = 0x0055;
constexpr uint32_t AUDIO_FORMAT_AC3 = 0x2000;

struct AviReader {
    std::unique_ptr<FileStream> file;
    uint8_t video_format[40] = {};
    int32_t width = 0;
    int32_t height = 0;
    // From the video stream's properties header, 0 without one: the display aspect ratio x:y of
    // a frame of frame_aspect_width x frame_aspect_height pixels.
    int32_t frame_aspect_x = 0, frame_aspect_y = 0;
    int32_t frame_aspect_width = 0, frame_aspect_height = 0;
    double frames_per_second = 0.0;
    // The video stream header's dwRate and dwScale: frames_per_second as the ratio it is.
    uint32_t video_rate = 0, video_scale = 0;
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
    // The records of idx1 or of the scan, CHUNK_INDEX_ENTRY_SIZE bytes each.
    std::vector<uint8_t> raw_index;
    // frame_count and audio_chunk_count entries; null when the index could not be built.
    std::unique_ptr<VideoIndexEntry[]> video_index;
    std::unique_ptr<AudioIndexEntry[]> audio_index;
    int64_t movi_position = 0;
    std::mutex lock;

    // Stream header timing: the video's dwStart (in frames), and the audio's dwStart, dwScale,
    // dwRate and dwSampleSize (0 in a header too short to hold it).
    uint32_t video_start = 0;
    uint32_t audio_start = 0, audio_scale = 0, audio_rate = 0, audio_sample_size = 0;

    // How the index was built, and the largest frame it lists (for the frame slots and --info).
    IndexSource index_source = IndexSource::none;
    int32_t largest_frame = 0;

    // More of the headers: the audio format's tag and sample rate, the RIFF lists of the file (the
    // first 'AVI ', then every 'AVIX'), and the bytes of the video format after its 40-byte
    // header (the stream's configuration: VOS, VO and VOL headers where a film carries them there).
    uint32_t audio_format_tag = 0;
    uint32_t audio_sample_rate = 0;
    int32_t riff_lists = 0;
    std::vector<uint8_t> video_config;
    // The high 32 bits of the offsets of the records the scan added, one per record.
    std::vector<uint32_t> raw_high;
    // The super index bodies ('indx' chunk data) of the chosen streams; empty when absent.
    std::vector<uint8_t> video_super_index;
    std::vector<uint8_t> audio_super_index;

    static AviReader* create(const std::string& path);
    static void destroy(AviReader* reader);

    int open();
    // The bytes of one sample of every channel of the audio format (1 when it names none).
    int block_align() const;
    // The records in raw_index.
    uint32_t raw_count() const { return uint32_t(raw_index.size() / CHUNK_INDEX_ENTRY_SIZE); }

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
    // The steps of open: the RIFF header, the top-level walk, the stream headers
    // (stream_headers.cpp), the chunk ids of the chosen streams, and the frame index from the
    // extended index (opendml_index.cpp), idx1 or the scan of the movi lists (movi_scan.cpp).
    int check_riff();
    int parse(int build_index);
    bool walk_top_level(std::optional<std::vector<uint8_t>>& header);
    bool enter_list(int64_t size, std::optional<std::vector<uint8_t>>& header);
    bool read_idx1(int64_t size);
    bool read_stream_headers(const std::vector<uint8_t>& header);
    void name_stream_chunks();
    int build_frame_index();
    void append_raw_entry(const uint8_t id[4], uint32_t offset, uint32_t size);
    int audio_position_of(int frame) const;
    int build_from_idx1(int64_t& data_base, IndexSource& source);
    bool build_from_indx();
    int take_indexes(const std::vector<VideoIndexEntry>& frames,
                     const std::vector<VideoIndexEntry>& audio);
    void scan_movi();
    void resize_last_entry(int64_t data_start, int64_t next_header);
    bool begins_intra(int f);
    int first_intra_frame_from(int frame);
    // The first frame at or after target marked a keyframe, else the first that begins an intra
    // VOP; frame_count if none.
    int keyframe_at_or_after(int target);
    // Puts the audio cursor at frame's sound; the audio bytes left (1 without sound).
    int seek_audio_to_frame(int frame);
    // Puts the frame cursor at frame and the audio cursor at its sound; the audio bytes left.
    int land_on(int frame);
};

// What becomes of a film's sound, from its audio format: MPEG audio and AC-3 go to their decoding
// modules, PCM of 8 or 16 bits in one or two channels straight to wave output; any other format
// (or PCM of another shape) cannot be played.
enum class AudioPath { none, mpeg, pcm, ac3, unsupported };
AudioPath audio_path(const AviReader& reader);

// The audio format as --info and the reports name it: "mpeg", "pcm", "ac3", "none" for a film
// without sound, otherwise the tag as 0xNNNN.
std::string audio_format_name(AudioPath path, uint32_t tag);

}  // namespace corvimo
