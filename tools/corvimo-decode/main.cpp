// corvimo-decode: decodes an AVI file's video without playing it.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <vector>

#include "avi/avi_reader.h"
#include "decoder/decoder.h"
#include "decoder/decoder_exit.h"
#include "decoder/header_probe.h"
#include "tools/corvimo-decode/decode_output.h"
#include "tools/corvimo-decode/info.h"
#include "tools/corvimo-decode/stream_info.h"

using namespace corvimo;

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: corvimo-decode [--info] [--y4m OUT] [--yuv OUT] [--rgb565 OUT --mode M "
                 "[--line-skip S]] [--md5] [--frames N] [--bench [--mode M] [--repeat R]] "
                 "[--clean] [--threads N] "
                 "[--] FILE\n"
                 "  M is 5, 7, 8 or 9; OUT may be - for stdout\n");
    return 2;
}

std::string film_path;

// A stream feature the decoder refuses ends the program with the decoder's own exit code, and
// this line says which feature it was.
void say_which_feature(int code) {
    std::fprintf(stderr,
                 "corvimo-decode: %s uses %s, which the decoder does not decode (exit code %d)\n",
                 film_path.c_str(), decoder_exit_feature(code).c_str(), code);
}

// Refuses, before any output, a film whose first frame the decoder cannot start from: a feature
// it refuses (its exit code), or a picture of no pixels (2). Otherwise the reader's picture size
// becomes the one the first frame's VOL header gives, and 0 is returned.
int check_first_frame(AviReader& reader) {
    if (!reader.video_index) return 0;  // run_decoding says there is nothing to decode
    std::vector<uint8_t> frame(size_t(std::max(reader.largest_frame, 1)));
    const int n = reader.next_video_frame(frame.data(), int32_t(frame.size()));
    reader.set_frame_cursor(0);
    if (n < 0) return 0;
    const HeaderProbe probe = probe_headers(frame.data(), n);
    if (probe.refusal != 0) {
        say_which_feature(probe.refusal);
        return probe.refusal;
    }
    int32_t width = reader.width, height = reader.height;
    if (probe.vol_found) {
        width = probe.vol.video_object_layer_width;
        height = probe.vol.video_object_layer_height;
    }
    if (width <= 0 || height <= 0) {
        std::fprintf(stderr, "corvimo-decode: cannot decode %s: its pictures are %d x %d pixels\n",
                     film_path.c_str(), width, height);
        return 2;
    }
    // The decoding is set up for the pictures the stream holds, never for a stream header's lie.
    reader.width = width;
    reader.height = height;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    bool info = false;
    DecodeOptions options;
    std::string path;
    bool options_ended = false;  // after "--" every argument is a FILE
    for (int i = 1; i < argc; ++i) {
        if (!options_ended) {
            if (std::strcmp(argv[i], "--") == 0) {
                options_ended = true;
                continue;
            }
            int taken = parse_decode_option(argc, argv, i, options);
            if (taken < 0) return usage();
            if (taken > 0) continue;
            if (std::strcmp(argv[i], "--info") == 0) {
                info = true;
                continue;
            }
            if (argv[i][0] == '-' && argv[i][1] == '-') return usage();
        }
        if (!path.empty()) return usage();
        path = argv[i];
    }
    int decoding = wants_decoding(options);
    if (path.empty() || decoding < 0 || (!info && decoding == 0)) return usage();
    AviReader* reader = open_film_or_say_why(path);
    if (!reader) return 2;
    film_path = path;
    set_decoder_exit_handler(say_which_feature);
    if (info) {
        print_info(*reader, stdout);
        print_stream_info(*reader, stdout);
    }
    int status = decoding ? check_first_frame(*reader) : 0;
    if (status == 0 && decoding) status = run_decoding(*reader, path, options);
    AviReader::destroy(reader);
    // What went to standard output (--info, --md5, "-") must have been written whole.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "corvimo-decode: cannot write standard output: %s\n",
                     std::strerror(errno));
        output_failed = true;
    }
    return status == 0 && output_failed ? 1 : status;
}
