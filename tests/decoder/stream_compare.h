#pragma once
// Whole-stream helpers: the frames of an AVI file, ffmpeg's decode of it, and the Y-PSNR of the
// decoder's last picture against a reference picture.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "avi/avi_reader.h"
#include "decoder/decoder_state.h"

namespace corvimo::test {

inline std::vector<std::vector<uint8_t>> read_frames(const std::string& path, int& width,
                                                     int& height) {
    std::vector<std::vector<uint8_t>> frames;
    AviReader* r = AviReader::create(path);
    if (r->open()) {
        width = r->width;
        height = r->height;
        std::vector<uint8_t> buffer(size_t(r->largest_frame) + 1);
        int n;
        while ((n = r->next_video_frame(buffer.data(), int32_t(buffer.size()))) >= 0)
            frames.emplace_back(buffer.begin(), buffer.begin() + n);
    }
    AviReader::destroy(r);
    return frames;
}

// ffmpeg's decode of the file: every picture as I420 (luma, then both chroma planes of
// (width + 1) / 2 x (height + 1) / 2), in its output order; with passthrough one per decoded
// picture, else at the film's constant rate. ffmpeg decodes in one thread: its decode in several
// threads differs from that one in the field direct mode of interlaced B-VOPs.
inline std::vector<std::vector<uint8_t>> ffmpeg_pictures(const std::string& path, int width,
                                                         int height, bool passthrough = false) {
    std::string command = "ffmpeg -v error -threads 1 -i '" + path + "'" +
                          (passthrough ? " -fps_mode passthrough" : "") +
                          " -f rawvideo -pix_fmt yuv420p -";
    std::vector<std::vector<uint8_t>> frames;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return frames;
    const size_t size =
        size_t(width) * height + 2 * size_t((width + 1) / 2) * size_t((height + 1) / 2);
    std::vector<uint8_t> picture(size);
    while (std::fread(picture.data(), 1, size, p) == size) frames.push_back(picture);
    pclose(p);
    return frames;
}

// The luma planes of ffmpeg_pictures.
inline std::vector<std::vector<uint8_t>> ffmpeg_luma(const std::string& path, int width, int height,
                                                     bool passthrough = false) {
    auto frames = ffmpeg_pictures(path, width, height, passthrough);
    for (auto& f : frames) f.resize(size_t(width) * height);
    return frames;
}

inline double psnr_of(double squared_error_sum, double samples) {
    return squared_error_sum == 0 ? 99.0
                                  : 10 * std::log10(255.0 * 255.0 * samples / squared_error_sum);
}

// PSNR of both chroma planes of the decoder's last picture (reference_frame) against those of an
// I420 reference picture; 99 when equal.
inline double chroma_psnr(const std::vector<uint8_t>& reference, int width, int height) {
    const DecoderState& s = decoder_state;
    const int cw = (width + 1) / 2, ch = (height + 1) / 2;
    const uint8_t* ref = reference.data() + size_t(width) * height;
    double sum = 0;
    for (const uint8_t* plane : {s.reference_frame.cb, s.reference_frame.cr}) {
        for (int y = 0; y < ch; ++y)
            for (int x = 0; x < cw; ++x) {
                const double d = double(plane[y * s.chroma_stride + x]) - ref[size_t(y) * cw + x];
                sum += d * d;
            }
        ref += size_t(cw) * ch;
    }
    return psnr_of(sum, 2.0 * cw * ch);
}

// Y-PSNR of the decoder's last picture (reference_frame) against reference; 99 when equal.
inline double luma_psnr(const std::vector<uint8_t>& reference, int width, int height) {
    const DecoderState& s = decoder_state;
    double sum = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            double d = double(s.reference_frame.y[y * s.luma_stride + x]) -
                       reference[size_t(y) * width + x];
            sum += d * d;
        }
    return psnr_of(sum, double(width) * height);
}

}  // namespace corvimo::test
