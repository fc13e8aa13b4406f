#pragma once
// The program's command line: all of it is the path of the film to load at start.
#include <optional>
#include <string>

namespace corvimo {

// The arguments after the program's name joined by single spaces, nothing parsed or removed
// (quotes included); empty when there are none.
std::string command_line_path(int argc, const char* const* argv);

// What the program prints and exits with instead of opening its window: the usage for a path of
// "--help", the version for "--version", when no file of that name exists; nothing otherwise.
std::optional<std::string> command_line_answer(const std::string& path);

}  // namespace corvimo
