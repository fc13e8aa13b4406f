/*
 * Turns script text into a list of commands. parse_script cuts the text at semicolons and hands
 * each trimmed, non-empty piece to parse_command, which tries the fixed words first and then the
 * two commands that take an argument. The first bad piece ends parsing with its message in error,
 * and the commands read before it are dropped.
 */
#include "tools/corvimo-play/script.h"

#include <charconv>
#include <utility>

namespace corvimo {

namespace {
std::string trimmed(const std::string& s) {
    const size_t first = s.find_first_not_of(" \t\n");
    if (first == std::string::npos) return "";
    return s.substr(first, s.find_last_not_of(" \t\n") - first + 1);
}

const std::pair<const char*, ScriptCommand::Kind> plain_commands[] = {
    {"play", ScriptCommand::Kind::play},     {"pause", ScriptCommand::Kind::pause},
    {"stop", ScriptCommand::Kind::stop},     {"ff", ScriptCommand::Kind::ff},
    {"back", ScriptCommand::Kind::back},     {"forward", ScriptCommand::Kind::forward},
    {"rotate", ScriptCommand::Kind::rotate}, {"double", ScriptCommand::Kind::double_size},
    {"audio", ScriptCommand::Kind::audio},   {"keepalive", ScriptCommand::Kind::keepalive},
    {"clean", ScriptCommand::Kind::clean},   {"wait-end", ScriptCommand::Kind::wait_end},
    {"quit", ScriptCommand::Kind::quit},
};

std::optional<ScriptCommand> parse_command(const std::string& text, std::string& error) {
    ScriptCommand command;
    for (const auto& [name, kind] : plain_commands) {
        if (text == name) {
            command.kind = kind;
            return command;
        }
    }
    const size_t space = text.find_first_of(" \t");
    const std::string word = text.substr(0, space);
    // Only the ends are trimmed, so spaces inside a path survive: "open my film" gives the path
    // "my film".
    const std::string argument = space == std::string::npos ? "" : trimmed(text.substr(space));
    if (word == "open" && !argument.empty()) {
        command.kind = ScriptCommand::Kind::open;
        command.path = argument;
        return command;
    }
    if (word == "wait" && !argument.empty()) {
        const char* end = argument.data() + argument.size();
        auto [rest, failure] = std::from_chars(argument.data(), end, command.wait_ms);
        // rest == end rejects trailing text such as "250ms"; a number too large for int sets
        // failure, and "-5" parses but fails the sign test.
        if (failure == std::errc() && rest == end && command.wait_ms >= 0) {
            command.kind = ScriptCommand::Kind::wait;
            return command;
        }
        error = "\"" + text + "\": wait takes a number of milliseconds";
        return std::nullopt;
    }
    error = word == "open" ? "\"open\" needs a path" : "unknown command \"" + text + "\"";
    return std::nullopt;
}
}  // namespace

std::optional<std::vector<ScriptCommand>> parse_script(const std::string& text,
                                                       std::string& error) {
    std::vector<ScriptCommand> commands;
    size_t start = 0;
    // With <= the loop also runs for empty text and after a final ';', where substr gives an empty
    // piece that is skipped. For "play;wait 5" start goes 0, 5, 12 and stops past the size of 11.
    while (start <= text.size()) {
        size_t end = text.find(';', start);
        if (end == std::string::npos) end = text.size();
        const std::string piece = trimmed(text.substr(start, end - start));
        if (!piece.empty()) {
            std::optional<ScriptCommand> command = parse_command(piece, error);
            if (!command) return std::nullopt;
            commands.push_back(*command);
        }
        start = end + 1;
    }
    return commands;
}

}  // namespace corvimo
