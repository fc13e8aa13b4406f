#pragma once
// Writes RGB565 pictures as 8-bit RGB PNG files, without compression.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace corvimo {

// The PNG file image of width x height RGB565 pixels, rows stride pixels apart. Each channel is
// widened to 8 bits by repeating its top bits (31 -> 255, 63 -> 255), so the 565 value is the
// top 5/6/5 bits of the stored bytes.
std::vector<uint8_t> encode_png_rgb565(const uint16_t* pixels, int width, int height, int stride);
// Writes that image to path; false when the file cannot be written completely.
bool write_png_rgb565(const std::string& path, const uint16_t* pixels, int width, int height,
                      int stride);

uint32_t crc32(const uint8_t* data, size_t size, uint32_t crc = 0);
uint32_t adler32(const uint8_t* data, size_t size);

}  // namespace corvimo
