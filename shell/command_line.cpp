/*
 * Rebuilds one film path from the split arguments and answers the two options that need no window.
 */
#include "shell/command_line.h"

#include <filesystem>

namespace corvimo {

std::string command_line_path(int argc, const char* const* argv) {
    std::string path;
    for (int i = 1; i < argc; ++i) {
        // Arguments "my" and "film.avi" give "my film.avi"; an empty first argument still leaves a
        // leading space.
        if (i > 1) path += ' ';
        path += argv[i];
    }
    return path;
}

std::optional<std::string> command_line_answer(const std::string& path) {
    if (path != "--help" && path != "--version") return std::nullopt;
    std::error_code error;
    // With the error_code overload a failed check throws nothing and returns false, so the text is
    // still given.
    if (std::filesystem::exists(path, error)) return std::nullopt;
    if (path == "--version") return "corvimo " CORVIMO_VERSION "\n";
    return "usage: corvimo [FILM]\n"
           "Plays an AVI film (MPEG-4 Visual video, MPEG audio) in a window. The whole command\n"
           "line is the film's path. A .srt file beside the film is shown as its subtitles.\n"
           "Keys: Space pause, F or F11 full screen, Esc leave it, Left/Right 10 s,\n"
           "Down/Up 1 min, PgDn/PgUp 10 %, Home the start, 9/0 volume, M mute, S subtitles.\n";
}

}  // namespace corvimo
