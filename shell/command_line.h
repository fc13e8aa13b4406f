#pragma once
// The program's command line: all of it is the path of the film to load at start.
#include <string>

namespace corvimo {

// The arguments after the program's name joined by single spaces, nothing parsed or removed
// (quotes included); empty when there are none.
std::string command_line_path(int argc, const char* const* argv);

}  // namespace corvimo
