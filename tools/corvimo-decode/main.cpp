// corvimo-decode: decodes an AVI file's video without playing it.
#include <cstdio>
#include <cstring>
#include <string>

#include "avi/avi_reader.h"
#include "tools/corvimo-decode/decode_output.h"
#include "tools/corvimo-decode/info.h"
#include "tools/corvimo-decode/stream_info.h"

using namespace corvimo;

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: corvimo-decode [--info] [--y4m OUT] [--yuv OUT] [--rgb565 OUT --mode M "
                 "[--line-skip S]] [--md5] [--frames N] [--bench [--mode M] [--repeat R]] FILE\n"
                 "  M is 5, 7, 8 or 9; OUT may be - for stdout\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    bool info = false;
    DecodeOptions options;
    std::string path;
    for (int i = 1; i < argc; ++i) {
        int taken = parse_decode_option(argc, argv, i, options);
        if (taken < 0) return usage();
        if (taken > 0) continue;
        if (std::strcmp(argv[i], "--info") == 0) info = true;
        else if (argv[i][0] == '-' && argv[i][1] == '-') return usage();
        else if (path.empty()) path = argv[i];
        else return usage();
    }
    int decoding = wants_decoding(options);
    if (path.empty() || decoding < 0 || (!info && decoding == 0)) return usage();
    AviReader* reader = open_film_or_say_why(path);
    if (!reader) return 2;
    if (info) {
        print_info(*reader, stdout);
        print_stream_info(*reader, stdout);
    }
    int status = decoding ? run_decoding(*reader, path, options) : 0;
    AviReader::destroy(reader);
    return status;
}
