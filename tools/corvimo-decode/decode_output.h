#pragma once
// corvimo-decode's decoding options: pictures as Y4M, raw I420 or RGB565, per-frame MD5 lines,
// and the decoding benchmark; with --clean, post-processed and in BT.601 colour.
#include <string>

namespace corvimo {

struct AviReader;

struct DecodeOptions {
    std::string y4m;  // output paths; "-" is stdout
    std::string yuv;
    std::string rgb565;
    int mode = 0;        // output mode for --rgb565 and --bench (0: none given)
    int line_skip = -1;  // -1: the smallest that keeps the lines apart
    bool md5 = false;
    bool clean = false;  // the pictures as the window's Clean Video shows them
    long frames = -1;    // -1: every frame
    bool bench = false;
    long repeat = 1;
    int threads = 1;  // threads that decode a VOP's video packets
};

// Set when a write to an output file failed (the failure was told on stderr).
extern bool output_failed;

// Takes the decoding option at argv[i] (and its value, advancing i). Returns 1 when it was one,
// 0 when argv[i] is not a decoding option, -1 when it is malformed (a message is printed).
int parse_decode_option(int argc, char** argv, int& i, DecodeOptions& options);
// Whether any decoding was asked for; checks that the options fit together (-1: a message was
// printed and the usage is wrong).
int wants_decoding(const DecodeOptions& options);
// Decodes the reader's video as asked; returns the exit status (2, with a message naming path,
// when the film holds nothing that can be decoded).
int run_decoding(AviReader& reader, const std::string& path, const DecodeOptions& options);

}  // namespace corvimo
