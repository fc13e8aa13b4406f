#pragma once
// The sound films the hostile files are made from, rebuilt from the bundled sample with the
// test AVI writer, and a walk over the chunks of a file image to find where to damage it.
#include <string>
#include <vector>

#include "avi_writer.h"

namespace corvimo::test {

// The sample's first frames with the audio chunks that go with them.
struct SampleCut {
    uint32_t width = 0, height = 0;
    std::vector<MoviChunk> video;  // '00dc' chunks with their index flags
    std::vector<MoviChunk> audio;  // '01wb' chunks
    uint32_t audio_bytes = 0;
};

// Reads the first frame_count frames of the film at path; false when it does not open.
bool cut_sample(const std::string& path, int frame_count, SampleCut& cut);

// How a base film is laid out.
struct BaseLayout {
    IndexKind index = IndexKind::absolute;
    bool with_audio = true;
    bool in_rec = false;                // movi chunks inside 'rec ' lists
    std::vector<Bytes> streams_before;  // strl lists in front of the film's own
    std::string video_id = "00dc";
    std::string audio_id = "01wb";
};

// The cut as an AVI file image: video and audio chunks interleaved as in the sample.
BuiltAvi build_base(const SampleCut& cut, const BaseLayout& layout);

// One chunk of a file image: where its header starts, its id (or list type) and stated size.
struct ChunkAt {
    size_t offset = 0;
    std::string id;  // "LIST" lists are named by their type: "hdrl", "strl", "movi"...
    uint32_t size = 0;
    bool list = false;
};

// Every chunk of the image in file order, lists entered; stops at the first that does not fit.
std::vector<ChunkAt> walk_chunks(const Bytes& image);

}  // namespace corvimo::test
