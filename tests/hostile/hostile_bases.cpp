/*
 * Cuts the first frames of a sample AVI with their share of the sound, builds new AVI images from
 * that cut in varying layouts, and lists where the chunks of an image lie. The cut is only read
 * when building, so one cut can serve many layouts. The chunk walk needs nothing but the bytes.
 */
#include "hostile_bases.h"

#include <algorithm>
#include <memory>

#include "avi/avi_reader.h"

namespace corvimo::test {

// Appends to cut, so it should come in empty; after false it may be partly filled.
bool cut_sample(const std::string& path, int frame_count, SampleCut& cut) {
    std::unique_ptr<AviReader, void (*)(AviReader*)> reader(AviReader::create(path),
                                                            AviReader::destroy);
    if (!reader || !reader->open() || !reader->video_index) return false;
    cut.width = uint32_t(reader->width);
    cut.height = uint32_t(reader->height);
    const int frames = std::min(frame_count, int(reader->frame_count));
    Bytes buffer(size_t(std::max(reader->largest_frame, 1)));
    for (int i = 0; i < frames; ++i) {
        int n = reader->next_video_frame(buffer.data(), int32_t(buffer.size()));
        if (n < 0) return false;
        cut.video.push_back(
            {"00dc", Bytes(buffer.begin(), buffer.begin() + n), reader->video_index[i].flags});
    }
    // The audio of those frames: the same share of the audio chunks.
    const int chunks = reader->audio_chunk_count * frames / std::max(int(reader->frame_count), 1);
    for (int i = 0; i < chunks; ++i) {
        Bytes data(size_t(std::max(reader->audio_index[i].size, 0)));
        reader->read_audio(data.data(), int(data.size()));
        cut.audio_bytes += uint32_t(data.size());
        cut.audio.push_back({"01wb", data, 0x10});
    }
    return !cut.video.empty();
}

BuiltAvi build_base(const SampleCut& cut, const BaseLayout& layout) {
    AviLayout avi;
    avi.index = layout.index;
    avi.streams = layout.streams_before;
    // Streams placed before the video shift its number and the sound's, so the layout's chunk ids
    // have to match.
    avi.streams.push_back(video_stream(cut.width, cut.height, uint32_t(cut.video.size())));
    // 16-bit stereo takes 4 bytes per sample frame.
    if (layout.with_audio) avi.streams.push_back(audio_stream(2, 16, cut.audio_bytes / 4));
    size_t a = 0;
    for (size_t v = 0; v < cut.video.size(); ++v) {
        MoviChunk frame = cut.video[v];
        frame.id = layout.video_id;
        frame.in_rec = layout.in_rec;
        avi.movi.push_back(frame);
        // Audio up to the share of this frame, as the sample interleaves it.
        const size_t due = layout.with_audio ? cut.audio.size() * (v + 1) / cut.video.size() : 0;
        // With 10 sound chunks and 4 frames, due runs 2, 5, 7, 10, so the last frame brings out
        // all that remain.
        for (; a < due; ++a) {
            MoviChunk sound = cut.audio[a];
            sound.id = layout.audio_id;
            sound.in_rec = layout.in_rec;
            avi.movi.push_back(sound);
        }
    }
    return build_avi(avi);
}

std::vector<ChunkAt> walk_chunks(const Bytes& image) {
    std::vector<ChunkAt> chunks;
    auto le32 = [&](size_t at) {
        return uint32_t(image[at]) | uint32_t(image[at + 1]) << 8 | uint32_t(image[at + 2]) << 16 |
               uint32_t(image[at + 3]) << 24;
    };
    // (start, end) of the bodies still to walk, innermost last.
    std::vector<std::pair<size_t, size_t>> bodies{{12, image.size()}};
    if (image.size() >= 12) chunks.push_back({0, "RIFF", le32(4), true});
    while (!bodies.empty()) {
        auto& [at, end] = bodies.back();
        if (at + 8 > end) {
            bodies.pop_back();
            continue;
        }
        ChunkAt c{at, std::string(image.begin() + long(at), image.begin() + long(at) + 4),
                  le32(at + 4), false};
        // Bodies are padded to even length: a size of 5 takes 6 bytes. A chunk reaching past its
        // parent's end is not listed and ends that body.
        const size_t next = at + 8 + ((size_t(c.size) + 1) & ~size_t(1));
        if (next > end) {
            bodies.pop_back();
            continue;
        }
        // Must come before the push_back below, which may move the vector's elements and leave at
        // and end dangling. The walk resumes here once the list's own body is done.
        at = next;
        if (c.id == "LIST" && c.size >= 4) {
            // A list is reported by its type, such as movi, and its children start after those 4
            // bytes.
            c.id.assign(image.begin() + long(c.offset) + 8, image.begin() + long(c.offset) + 12);
            c.list = true;
            bodies.push_back({c.offset + 12, c.offset + 8 + c.size});
        }
        chunks.push_back(c);
    }
    return chunks;
}

}  // namespace corvimo::test
