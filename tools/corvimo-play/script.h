#pragma once
// The commands of a corvimo-play script: separated by ';', run in order.
#include <optional>
#include <string>
#include <vector>

namespace corvimo {

struct ScriptCommand {
    enum class Kind {
        play,
        pause,
        stop,
        ff,
        back,
        forward,
        rotate,
        double_size,
        audio,
        keepalive,
        clean,
        open,
        wait,
        wait_end,
        quit
    };
    Kind kind = Kind::play;
    std::string path;  // open
    int wait_ms = 0;   // wait
};

// The commands of text, or nothing with error saying what is wrong.
std::optional<std::vector<ScriptCommand>> parse_script(const std::string& text, std::string& error);

}  // namespace corvimo
