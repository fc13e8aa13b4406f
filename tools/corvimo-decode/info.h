#pragma once
#include <cstdio>
#include <string>

namespace corvimo {

struct AviReader;

// Opens the file for reading; on failure says why on stderr and returns nullptr.
AviReader* open_film_or_say_why(const std::string& path);
// Prints the reader's view of an opened file as `key: value` lines.
void print_info(const AviReader& reader, std::FILE* out);

}  // namespace corvimo
