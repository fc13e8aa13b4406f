#include "platform/display.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/png_writer.h"

namespace corvimo {
namespace {

std::string temp_path(const std::string& name) {
    return (std::filesystem::temp_directory_path() /
            (name + "-" + std::to_string(::getpid()) + ".png"))
        .string();
}

std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The RGB bytes ffmpeg decodes from a PNG file; empty when it cannot. With crccheck+explode a
// bad chunk CRC makes it fail.
std::vector<uint8_t> ffmpeg_decode_rgb24(const std::string& png) {
    std::string raw = png + ".rgb";
    std::string cmd = "ffmpeg -v error -nostdin -y -err_detect crccheck+explode -i '" + png +
                      "' -f rawvideo -pix_fmt rgb24 '" + raw + "' 2>/dev/null";
    std::vector<uint8_t> out;
    if (std::system(cmd.c_str()) == 0) out = read_file(raw);
    std::remove(raw.c_str());
    return out;
}

// The RGB565 pixels whose widened channels are these bytes: the top 5, 6 and 5 bits.
std::vector<uint16_t> rgb565_of(const std::vector<uint8_t>& rgb) {
    std::vector<uint16_t> out(rgb.size() / 3);
    for (size_t i = 0; i < out.size(); ++i) {
        out[i] =
            uint16_t((rgb[3 * i] >> 3) << 11 | (rgb[3 * i + 1] >> 2) << 5 | rgb[3 * i + 2] >> 3);
    }
    return out;
}

// A picture that tells rows, columns and the three channels apart, with the extremes.
std::vector<uint16_t> test_picture(int width, int height) {
    std::vector<uint16_t> p(size_t(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            p[size_t(y) * width + x] = uint16_t(x * 2654435761u ^ y * 40503u);
    const uint16_t extremes[] = {0x0000, 0xFFFF, 0xF800, 0x07E0, 0x001F};
    std::copy_n(extremes, std::min<size_t>(5, p.size()), p.begin());
    return p;
}

TEST(HeadlessDisplay, DrawsOnlyWhenOpen) {
    HeadlessDisplay display;
    EXPECT_EQ(display.begin_draw(320, 240), nullptr);
    display.open();
    uint16_t* first = display.begin_draw(320, 240);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, display.surface());
    display.end_draw();
    display.close();
    EXPECT_EQ(display.begin_draw(320, 240), nullptr);
    display.end_draw();  // without a begin: nothing is kept
    EXPECT_EQ(display.draw_count(), 1);
}

// Each draw's surface is the size asked for, raised to 320 x 240, wholly writable, and kept as
// end_draw() left it; a surface of the same size keeps its pixels from one draw to the next.
TEST(HeadlessDisplay, SizesTheSurfaceForEachDrawAndKeepsItAsEndDrawLeftIt) {
    struct Case {
        int ask_w, ask_h, w, h;
        uint16_t value;
    };
    const Case cases[] = {
        {176, 144, 320, 240, 0x1234},
        {720, 576, 720, 576, 0xABCD},
        {100, 500, 320, 500, 0x0F0F},
    };
    HeadlessDisplay display;
    display.open();
    for (const Case& c : cases) {
        uint16_t* pixels = display.begin_draw(c.ask_w, c.ask_h);
        ASSERT_NE(pixels, nullptr);
        ASSERT_EQ(display.width(), c.w);
        ASSERT_EQ(display.height(), c.h);
        std::fill_n(pixels, size_t(c.w) * c.h, c.value);
        pixels[size_t(c.w) * c.h - 1] = uint16_t(c.value + 1);
        display.end_draw();
    }
    std::vector<Surface> drawn = display.drawn();
    ASSERT_EQ(drawn.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        ASSERT_EQ(drawn[i].size(), size_t(cases[i].w) * cases[i].h);
        EXPECT_EQ(drawn[i][0], cases[i].value);
        EXPECT_EQ(drawn[i].back(), uint16_t(cases[i].value + 1));
    }
    uint16_t* again = display.begin_draw(320, 500);
    EXPECT_EQ(again[0], 0x0F0F);
    display.end_draw();
}

// The saved PNG, read by ffmpeg: each channel is the 565 value widened by repeating its top bits,
// so the top bits give back the surface exactly.
TEST(HeadlessDisplay, SavedPngDecodesBackToTheSurface) {
    HeadlessDisplay display;
    display.open();
    std::vector<uint16_t> picture = test_picture(MIN_SURFACE_WIDTH, MIN_SURFACE_HEIGHT);
    std::memcpy(display.begin_draw(MIN_SURFACE_WIDTH, MIN_SURFACE_HEIGHT), picture.data(),
                picture.size() * 2);
    display.end_draw();
    std::string path = temp_path("corvimo-display");
    ASSERT_TRUE(display.save_png(path));

    std::vector<uint8_t> rgb = ffmpeg_decode_rgb24(path);
    ASSERT_EQ(rgb.size(), picture.size() * 3) << "ffmpeg could not read " << path;
    EXPECT_EQ(rgb565_of(rgb), picture);
    // Black, white, pure red, green and blue.
    EXPECT_EQ(std::vector<uint8_t>(rgb.begin(), rgb.begin() + 15),
              (std::vector<uint8_t>{0, 0, 0, 255, 255, 255, 255, 0, 0, 0, 255, 0, 0, 0, 255}));
    std::remove(path.c_str());
}

// Small pictures, with a stride wider than the picture, and a picture that needs several stored
// deflate blocks; a corrupted byte must make the file unreadable (CRC and Adler-32 checked).
TEST(PngWriter, EncodesSizesAndStridesThatADecoderReadsBack) {
    struct Case {
        int width, height, stride;
    } cases[] = {{1, 1, 1}, {3, 2, 5}, {17, 9, 17}, {400, 300, 401}};
    for (const Case& c : cases) {
        std::vector<uint16_t> picture = test_picture(c.stride, c.height);
        std::string path = temp_path("corvimo-png-" + std::to_string(c.width));
        ASSERT_TRUE(write_png_rgb565(path, picture.data(), c.width, c.height, c.stride));
        std::vector<uint16_t> decoded = rgb565_of(ffmpeg_decode_rgb24(path));
        ASSERT_EQ(decoded.size(), size_t(c.width) * c.height) << c.width << "x" << c.height;
        for (int y = 0; y < c.height; ++y) {
            auto row = picture.begin() + y * c.stride;
            EXPECT_EQ(std::vector<uint16_t>(decoded.begin() + y * c.width,
                                            decoded.begin() + (y + 1) * c.width),
                      std::vector<uint16_t>(row, row + c.width))
                << c.width << "x" << c.height << " row " << y;
        }
        std::remove(path.c_str());
    }
}

TEST(PngWriter, ACorruptedFileIsRejectedByTheReader) {
    std::vector<uint16_t> picture = test_picture(8, 8);
    std::vector<uint8_t> png = encode_png_rgb565(picture.data(), 8, 8, 8);
    ASSERT_FALSE(png.empty());
    png[png.size() / 2] ^= 0x01;  // one bit inside the image data
    std::string path = temp_path("corvimo-png-corrupt");
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    }
    EXPECT_TRUE(ffmpeg_decode_rgb24(path).empty());
    std::remove(path.c_str());
}

TEST(PngWriter, RefusesWhatItCannotWrite) {
    uint16_t pixel = 0;
    EXPECT_TRUE(encode_png_rgb565(&pixel, 0, 1, 1).empty());
    EXPECT_TRUE(encode_png_rgb565(&pixel, 1, 0, 1).empty());
    EXPECT_TRUE(encode_png_rgb565(&pixel, 2, 1, 1).empty()) << "stride below width";
    EXPECT_TRUE(encode_png_rgb565(nullptr, 1, 1, 1).empty());
    EXPECT_FALSE(write_png_rgb565("/nonexistent-dir/x.png", &pixel, 1, 1, 1));
}

TEST(PngWriter, ChecksumsMatchTheirStandardCheckValues) {
    const auto* text = reinterpret_cast<const uint8_t*>("123456789");
    EXPECT_EQ(crc32(text, 9), 0xCBF43926u);
    const auto* wiki = reinterpret_cast<const uint8_t*>("Wikipedia");
    EXPECT_EQ(adler32(wiki, 9), 0x11E60398u);
    EXPECT_EQ(adler32(nullptr, 0), 1u);
}

}  // namespace
}  // namespace corvimo
