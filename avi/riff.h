#pragma once
// RIFF chunks: little-endian fields; chunk ids ('RIFF', 'movi', '00dc') as 32-bit numbers, their
// first character in the low byte, so that comparing two ids is one load and one integer
// compare; chunk sizes.
#include <cstdint>

namespace corvimo {

// Little-endian access to byte arrays.
inline uint32_t read_le32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

inline uint32_t read_le16(const uint8_t* p) { return uint32_t{p[0]} | uint32_t{p[1]} << 8; }

inline void write_le32(uint8_t* p, uint32_t value) {
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
    p[2] = static_cast<uint8_t>(value >> 16);
    p[3] = static_cast<uint8_t>(value >> 24);
}

// The id of the four characters of a literal: fourcc("RIFF").
constexpr uint32_t fourcc(const char (&id)[5]) {
    return uint32_t{uint8_t(id[0])} | uint32_t{uint8_t(id[1])} << 8 |
           uint32_t{uint8_t(id[2])} << 16 | uint32_t{uint8_t(id[3])} << 24;
}

// The id held by the four bytes at p.
inline uint32_t id_at(const void* p) { return read_le32(static_cast<const uint8_t*>(p)); }

// The characters of a stream's chunk id that name the stream and its kind ('00d' of '00db' and
// '00dc'): the video chunks of a stream are matched on these alone.
constexpr uint32_t STREAM_KIND_MASK = 0x00FFFFFF;

// Whether the four bytes at p hold the id (only the bytes that mask keeps are compared).
inline bool same_id(const void* p, uint32_t id, uint32_t mask = 0xFFFFFFFF) {
    return ((id_at(p) ^ id) & mask) == 0;
}

// The bytes a chunk of data size `size` takes after its header: its data padded to an even size.
constexpr int64_t padded(uint32_t size) { return (int64_t{size} + 1) & ~int64_t{1}; }

}  // namespace corvimo
