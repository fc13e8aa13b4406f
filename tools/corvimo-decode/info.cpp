/*
 * Opens a film for the tool and turns the reader's fields into `key: value` lines. Opening gathers
 * at most one reason for failure as text; while that text is empty, the reader is good to hand
 * over. Printing only reads the reader it is given, so opening has to come first for the values to
 * describe a film.
 */
#include "tools/corvimo-decode/info.h"

#include <cerrno>
#include <cstring>

#include "avi/avi_reader.h"

namespace corvimo {

namespace {

const char* index_name(IndexSource source) {
    switch (source) {
    case IndexSource::idx1_absolute: return "idx1-absolute";
    case IndexSource::idx1_movi_relative: return "idx1-movi-relative";
    case IndexSource::indx: return "indx";
    case IndexSource::scan: return "scan";
    // Leaves the switch for the return after it, so a value outside the cases also reads
    // headers-only.
    case IndexSource::none: break;
    }
    return "headers-only";
}

}  // namespace

AviReader* open_film_or_say_why(const std::string& path) {
    AviReader* reader = AviReader::create(path);
    std::string why =
        !reader || !reader->file ? std::strerror(ENOMEM) : open_failure(*reader->file);
    // open() is tried only while no reason has been found, which also keeps a null reader or null
    // file from being used here.
    if (why.empty() && !reader->open()) why = "not a playable AVI file";
    if (!why.empty()) {
        AviReader::destroy(reader);
        std::fprintf(stderr, "corvimo-decode: cannot open %s: %s\n", path.c_str(), why.c_str());
        return nullptr;
    }
    // The caller now owns the reader and ends it with AviReader::destroy.
    return reader;
}

void print_info(const AviReader& r, std::FILE* out) {
    int keyframes = 0;
    // Without an index the count stays 0, whatever frame_count holds.
    if (r.video_index)
        for (int i = 0; i < r.frame_count; ++i)
            keyframes += (r.video_index[i].flags & AVI_KEYFRAME_FLAG) != 0;
    std::fprintf(out, "width: %d\n", r.width);
    std::fprintf(out, "height: %d\n", r.height);
    std::fprintf(out, "frames_per_second: %.3f\n", r.frames_per_second);
    std::fprintf(out, "frame_count: %d\n", r.frame_count.load());
    std::fprintf(out, "video_stream: %d\n", r.video_stream);
    // The precision stops after four characters, so the id needs no terminating zero.
    std::fprintf(out, "video_chunk_id: %.4s\n", r.video_chunk_id);
    std::fprintf(out, "audio_stream: %d\n", r.audio_stream);
    std::fprintf(out, "audio_chunk_id: %.4s\n", r.audio_chunk_id);
    std::fprintf(out, "audio_channels: %d\n", r.audio_channels);
    std::fprintf(out, "audio_bits: %d\n", r.audio_bits);
    std::fprintf(out, "audio_total: %d\n", r.audio_total);
    std::fprintf(out, "audio_chunk_count: %d\n", r.audio_chunk_count);
    std::fprintf(out, "keyframes: %d\n", keyframes);
    std::fprintf(out, "largest_frame: %d\n", r.largest_frame);
    std::fprintf(out, "movi_position: %lld\n", static_cast<long long>(r.movi_position));
    std::fprintf(out, "index: %s\n", index_name(r.index_source));
    std::fprintf(out, "audio_format: %s\n",
                 audio_format_name(audio_path(r), r.audio_format_tag).c_str());
    std::fprintf(out, "riff_lists: %d\n", r.riff_lists);
    std::fprintf(out, "video_start: %u\n", r.video_start);
    std::fprintf(out, "audio_start: %u\n", r.audio_start);
}

}  // namespace corvimo
