#include "shell/command_line.h"

namespace corvimo {

std::string command_line_path(int argc, const char* const* argv) {
    std::string path;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) path += ' ';
        path += argv[i];
    }
    return path;
}

}  // namespace corvimo
