/*
 * Builds a PNG image in memory and writes it to disk in one go. Pixels are widened to filtered-row
 * form, wrapped in an uncompressed zlib stream, and packed into chunks with their checksums.
 * Unusable arguments yield an empty image, which the file writer reports as failure.
 */
#include "platform/png_writer.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>

namespace corvimo {
namespace {

// A chunk holds at most 2^31 - 1 bytes; leave room for the zlib framing of the image rows.
constexpr size_t MAX_RAW_BYTES = 0x7F000000;

const std::array<uint32_t, 256>& crc_table() {
    // Built on the first call; initialising a function-local static is thread-safe.
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    return table;
}

// PNG integers and the Adler-32 trailer are big-endian, unlike the deflate block lengths below.
void put_be32(std::vector<uint8_t>& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(v >> shift));
}

// Appends a chunk: length, type, data, and the CRC of type and data.
void put_chunk(std::vector<uint8_t>& out, const char type[4], const std::vector<uint8_t>& data) {
    put_be32(out, uint32_t(data.size()));
    // An index rather than a pointer, because the inserts may reallocate the buffer.
    size_t type_at = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    put_be32(out, crc32(out.data() + type_at, out.size() - type_at));
}

// A zlib stream of stored deflate blocks holding raw.
std::vector<uint8_t> zlib_stored(const std::vector<uint8_t>& raw) {
    // The length field of a stored block has 16 bits, so longer data is split.
    constexpr size_t MAX_BLOCK = 65535;
    std::vector<uint8_t> out{0x78, 0x01};
    size_t at = 0;
    // The body runs at least once, so empty input still gets the final block a deflate stream must
    // have.
    do {
        size_t n = std::min(MAX_BLOCK, raw.size() - at);
        bool last = at + n == raw.size();
        out.push_back(last ? 1 : 0);
        // The length goes low byte first, followed by its complement: 65535 is written as FF FF 00
        // 00.
        out.push_back(uint8_t(n));
        out.push_back(uint8_t(n >> 8));
        out.push_back(uint8_t(~n));
        out.push_back(uint8_t(~n >> 8));
        out.insert(out.end(), raw.begin() + at, raw.begin() + at + n);
        at += n;
    } while (at < raw.size());
    // The checksum covers the raw bytes, not the block headers.
    put_be32(out, adler32(raw.data(), raw.size()));
    return out;
}

}  // namespace

uint32_t crc32(const uint8_t* data, size_t size, uint32_t crc) {
    const auto& table = crc_table();
    // Inverting on entry undoes the inversion on return, so passing an earlier result as crc
    // continues it over further data.
    crc = ~crc;
    for (size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

uint32_t adler32(const uint8_t* data, size_t size) {
    constexpr uint32_t MOD = 65521;
    uint32_t a = 1, b = 0;
    for (size_t i = 0; i < size; ++i) {
        // Reducing at every step keeps both sums below 65521, so each fits its 16-bit half of the
        // result.
        a = (a + data[i]) % MOD;
        b = (b + a) % MOD;
    }
    return (b << 16) | a;
}

std::vector<uint8_t> encode_png_rgb565(const uint16_t* pixels, int width, int height, int stride) {
    if (pixels == nullptr || width <= 0 || height <= 0 || stride < width) return {};
    // Each row takes a filter byte plus 3 bytes per pixel: 320 x 240 gives 240 * 961 = 230640.
    size_t raw_size = size_t(height) * (1 + size_t(width) * 3);
    if (raw_size > MAX_RAW_BYTES) return {};
    std::vector<uint8_t> raw;
    raw.reserve(raw_size);
    for (int y = 0; y < height; ++y) {
        raw.push_back(0);  // filter type None
        const uint16_t* row = pixels + size_t(y) * size_t(stride);
        for (int x = 0; x < width; ++x) {
            uint32_t r = row[x] >> 11, g = (row[x] >> 5) & 63, b = row[x] & 31;
            // Repeating the top bits spreads the range evenly: red 16 becomes 128 | 4 = 132.
            raw.push_back(uint8_t((r << 3) | (r >> 2)));
            raw.push_back(uint8_t((g << 2) | (g >> 4)));
            raw.push_back(uint8_t((b << 3) | (b >> 2)));
        }
    }
    std::vector<uint8_t> header;
    put_be32(header, uint32_t(width));
    put_be32(header, uint32_t(height));
    header.insert(header.end(), {8, 2, 0, 0, 0});  // 8 bits, RGB, deflate, no filter, no interlace

    std::vector<uint8_t> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    put_chunk(png, "IHDR", header);
    put_chunk(png, "IDAT", zlib_stored(raw));
    put_chunk(png, "IEND", {});
    return png;
}

bool write_png_rgb565(const std::string& path, const uint16_t* pixels, int width, int height,
                      int stride) {
    std::vector<uint8_t> png = encode_png_rgb565(pixels, width, height, stride);
    if (png.empty()) return false;
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), std::fclose);
    if (!file) return false;
    bool written = std::fwrite(png.data(), 1, png.size(), file.get()) == png.size();
    // Closing can fail while flushing buffered data, so its result counts too. It comes first in
    // the expression, so the file is closed even after a short write.
    return std::fclose(file.release()) == 0 && written;
}

}  // namespace corvimo
