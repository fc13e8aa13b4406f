// corvimo-decode: decodes an AVI file's video without playing it.
#include <cstdio>
#include <cstring>
#include <string>

#include "avi/avi_reader.h"
#include "tools/corvimo-decode/info.h"

using namespace corvimo;

namespace {

int usage() {
    std::fprintf(stderr, "usage: corvimo-decode --info FILE\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    bool info = false;
    std::string path;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--info") == 0) info = true;
        else if (argv[i][0] == '-' && argv[i][1] == '-') return usage();
        else if (path.empty()) path = argv[i];
        else return usage();
    }
    if (path.empty() || !info) return usage();
    AviReader* reader = open_film_or_say_why(path);
    if (!reader) return 2;
    print_info(*reader, stdout);
    AviReader::destroy(reader);
    return 0;
}
