#pragma once
// The video stream's own facts for --info: fields of the first frame's headers, and the count of
// frames of each VOP type, found by reading the VOP headers only.
#include <cstdio>

namespace corvimo {

struct AviReader;

// Prints the keys after print_info's; the reader's frame cursor is back at 0 afterwards.
void print_stream_info(AviReader& reader, std::FILE* out);

}  // namespace corvimo
