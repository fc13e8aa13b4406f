#pragma once
// Helpers for walking the chunks of a damaged file: runs of zero bytes where a chunk header
// should be, and finding the next chunk header after a chunk whose size lies.
#include <cstdint>

#include "avi/file_stream.h"

namespace corvimo {

// True when the 8 bytes of a chunk header are all zero.
bool zero_header(const uint8_t* header);

// The stream stands after a chunk header of zeros that began at start. Moves it to the first
// position at an even distance from start whose header holds a non-zero byte, passing holes of a
// sparse file without reading them and zeros in large reads. False when only zeros follow.
bool skip_zero_run(FileStream& file, int64_t start);

// Whether the id is one a movi list holds: 'NNdb', 'NNdc', 'NNwb', 'NNpc', 'NNtx' (the two
// letters in either case), 'ixNN', or a 'LIST', 'JUNK', 'idx1' or 'RIFF' chunk.
bool movi_chunk_id(const uint8_t* id);

// Bytes after a lying chunk that the search for the next chunk header looks through.
constexpr int64_t RESYNC_WINDOW = 16 << 20;

// The position of the first chunk header at an even distance from `from` (and within
// RESYNC_WINDOW of it) whose id is a movi chunk id and whose data ends within the file;
// -1 when there is none. Moves the stream.
int64_t find_chunk_header(FileStream& file, int64_t from);

}  // namespace corvimo
