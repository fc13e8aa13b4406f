/*
 * Reads the decoding options of corvimo-decode and turns a film's frames into I420 or RGB565
 * files, MD5 lines or a timing. parse_decode_option fills a DecodeOptions, wants_decoding tells
 * whether it asks for any work, and run_decoding checks the film and does the work. The decoder's
 * state is shared by the whole process: init_decoder must come before the output sizes are read,
 * each frame fed in is followed by taking the pictures that are ready, and finish_pictures brings
 * out the rest before the release. A failed write does not stop the decoding but is kept in
 * output_failed.
 */
#include "tools/corvimo-decode/decode_output.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <vector>

#include "avi/avi_reader.h"
#include "decoder/decoder.h"
#include "decoder/decoder_exit.h"
#include "decoder/decoder_state.h"
#include "decoder/packet_threads.h"
#include "decoder/postprocess.h"
#include "playback/clock.h"
#include "tools/corvimo-decode/md5.h"

namespace corvimo {

// run_decoding returns 0 even when a write failed, so its caller must look here too. The flag is
// complete once run_decoding has returned, since closing the files there can still set it.
bool output_failed = false;

namespace {

// The whole text must be a decimal number of at least low: "" and "12x" are refused, and value
// then keeps what it had. A number too large for long comes back from strtol as the largest long,
// which the caller's upper limit catches.
bool parse_number(const char* text, long low, long& value) {
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (!*text || *end || v < low) return false;
    value = v;
    return true;
}

// 0 is no valid mode, so a mode of 0 in the options can stand for "none given".
bool valid_mode(int mode) {
    return mode == OUTPUT_RGB565 || mode == OUTPUT_RGB565_ROTATED || mode == OUTPUT_RGB565_DOUBLE ||
           mode == OUTPUT_RGB565_ROTATED_DOUBLE;
}

// The destination layout of one converted picture: lines of pitch pixels.
struct LineLayout {
    int lines = 0;
    int pitch = 0;
    int written = 0;  // pixels written per line
};

// The picture's dimension along a destination line.
int along(int mode) { return output_rotated(mode) ? output_height() : output_width(); }

// line_skip is added to the source dimension before doubling. For 176 x 144 in mode 9 with a skip
// of 150, along is 144 and across 176, which gives 352 lines with a pitch of 294 and 288 pixels
// written.
LineLayout layout_of(int mode, int line_skip, int width, int height) {
    int along = output_rotated(mode) ? height : width;  // source dimension along a line
    int across = output_rotated(mode) ? width : height;
    int factor = output_doubled(mode) ? 2 : 1;
    // A negative skip means none was given. The lines then follow each other without a gap: plain
    // modes get 0, doubled ones along, so that the pitch is twice the dimension.
    if (line_skip < 0) line_skip = (factor - 1) * along;
    return {factor * across, along + line_skip, factor * along};
}

// An output file; a write that fails says so once, and makes the program's status 1.
class Output {
public:
    ~Output() {
        // fclose writes out what is still buffered, so a full disk may show here first. stdout is
        // left open because it does not belong to this object.
        if (file_ && file_ != stdout && std::fclose(file_) != 0) failed();
    }
    bool open(const std::string& path) {
        // An empty path means that this output was not asked for. That is a success, and the
        // object then tests false, so callers must check it before they write.
        if (path.empty()) return true;
        path_ = path == "-" ? "standard output" : path;
        file_ = path == "-" ? stdout : std::fopen(path.c_str(), "wb");
        if (!file_)
            std::fprintf(stderr, "corvimo-decode: cannot write %s: %s\n", path.c_str(),
                         std::strerror(errno));
        return file_ != nullptr;
    }
    explicit operator bool() const { return file_ != nullptr; }
    void write(const void* data, size_t size) {
        // After the first failure further data is dropped, which keeps the message to one and lets
        // decoding run on.
        if (!failed_ && std::fwrite(data, 1, size, file_) != size) failed();
    }
    std::FILE* file() const { return file_; }

private:
    void failed() {
        if (!failed_)
            std::fprintf(stderr, "corvimo-decode: cannot write %s: %s\n", path_.c_str(),
                         std::strerror(errno));
        failed_ = true;
        output_failed = true;
    }
    std::FILE* file_ = nullptr;
    std::string path_;
    bool failed_ = false;
};

// A picture as I420 planes of width x height; what lies outside the decoder's picture is black.
void picture_i420(const FramePlanes& p, std::vector<uint8_t>& out, int width, int height) {
    const DecoderState& s = decoder_state;
    // Chroma is rounded up for odd sizes: a width of 175 has 88 chroma samples.
    const int cw = (width + 1) / 2, ch = (height + 1) / 2;
    // assign cuts the reused buffer back to the luma plane, so the resize after it fills both
    // chroma planes anew with 128. Luma 0 with chroma 128 is black, and nothing of the picture
    // before shows through.
    out.assign(size_t(width) * height, 0);
    out.resize(out.size() + 2 * size_t(cw) * ch, 128);
    // Copies just what both sizes share. A larger picture is cut at the right and bottom, and a
    // smaller one leaves the black filling there.
    const int w = std::min(width, output_width()), h = std::min(height, output_height());
    for (int r = 0; r < h; ++r)
        std::memcpy(out.data() + size_t(r) * width, p.y + r * s.luma_stride, size_t(w));
    const int sw = (w + 1) / 2, sh = (h + 1) / 2;
    uint8_t* cb = out.data() + size_t(width) * height;
    uint8_t* cr = cb + size_t(cw) * ch;
    for (int r = 0; r < sh; ++r) {
        std::memcpy(cb + size_t(r) * cw, p.cb + r * s.chroma_stride, size_t(sw));
        std::memcpy(cr + size_t(r) * cw, p.cr + r * s.chroma_stride, size_t(sw));
    }
}

// The film's frame rate as a ratio: the stream header's dwRate:dwScale, reduced, where it is the
// rate the film plays at; else that rate to a thousandth.
void frame_rate(const AviReader& reader, double fps, long& num, long& den) {
    // The ratio is taken if it agrees with fps within a tiny rounding error, so 30000:1001 stays
    // exact.
    if (reader.video_scale > 0 && reader.video_rate > 0 &&
        std::abs(double(reader.video_rate) / reader.video_scale - fps) < 1e-9) {
        num = long(reader.video_rate);
        den = long(reader.video_scale);
    } else {
        den = 1000;
        // A rate of 23.976 becomes 23976:1000 and is reduced below to 2997:125. A rate that rounds
        // to nothing or is negative falls back to 25:1.
        num = std::lround(fps * 1000.0);
        if (num <= 0) num = 25000;
    }
    long g = std::gcd(num, den);
    num /= g;
    den /= g;
}

// The YUV4MPEG2 interlacing and pixel aspect of the layer just read: Ip, It or Ib, and A w:h
// (0:0 where the layer names no ratio).
void y4m_layer(char& interlacing, int& par_w, int& par_h) {
    const DecoderState& s = decoder_state;
    // The field order counts for interlaced layers alone; a progressive one gives 'p' whatever
    // top_field_first says.
    interlacing = !s.interlaced ? 'p' : s.top_field_first ? 't' : 'b';
    pixel_aspect_ratio(s, par_w, par_h);
}

// Needed before each run through the film, as every run ends with OP_RELEASE. The postprocessing
// level is set in both cases, so it does not hang on what was set before.
void init_decoder(const AviReader& reader, const DecodeOptions& o) {
    DecoderParams params{reader.width, reader.height, 0, o.mode};
    decoder_call(nullptr, OP_INIT, &params);
    set_packet_threads(o.threads);
    configure_decoder(reader.video_config);
    int32_t level = o.clean ? POSTPROC_CLEAN_VIDEO : 0;
    decoder_call(nullptr, OP_SET_POSTPROC, &level);
}

// Decodes the film's frames o.repeat times as playback does, one frame read at a time, so that
// memory does not grow with the film; counts the pictures decoded (not those shown again).
void run_bench(AviReader& reader, const DecodeOptions& o) {
    LineLayout layout = layout_of(o.mode, o.line_skip, reader.width, reader.height);
    std::vector<uint16_t> destination(size_t(layout.lines) * std::max(layout.pitch, 1));
    // Sized once for the film's largest frame, and at least one byte so that the buffer exists for
    // a film of empty frames.
    std::vector<uint8_t> frame(size_t(std::max(reader.largest_frame, 1)));
    // Without a mode the pictures are taken but not converted, so the timing covers decoding
    // alone.
    const int render = o.mode != 0;
    int skip = 0;
    long decoded = 0;
    Picture picture;
    auto take_all = [&] {
        // One frame read may make no picture ready or several, so this goes on until the decoder
        // has no more to give.
        while (next_picture(picture)) {
            if (render) show_picture(picture.planes, destination.data(), skip);
            decoded += picture.vop_type >= 0;
        }
    };
    // The clock also covers reading the file and the decoder's set-up and release in each pass;
    // the buffers above are allocated before it starts.
    auto start = std::chrono::steady_clock::now();
    for (long pass = 0; pass < o.repeat; ++pass) {
        reader.set_frame_cursor(0);
        init_decoder(reader, o);
        // Must follow init_decoder, since along reads the decoder's output size. In mode 8 at 176
        // pixels wide this is 352 - 176 = 176.
        skip = layout.pitch - along(o.mode);  // along the picture the decoder was set up for
        long read = 0;
        int n;
        // The limit counts frames read here, while run_decoding counts pictures written. A
        // negative limit means the whole film; a frame of size 0 is still handed on, and a
        // negative result ends the pass.
        while ((o.frames < 0 || read < o.frames) &&
               (n = reader.next_video_frame(frame.data(), int32_t(frame.size()))) >= 0) {
            ++read;
            decode_frame_vops(frame.data(), n);
            take_all();
        }
        finish_pictures();
        take_all();
        decoder_call(nullptr, OP_RELEASE, nullptr);
    }
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // With --frames 0 nothing is decoded, so both quotients are guarded against division by zero.
    std::printf("frames: %ld\nseconds: %.6f\nfps: %.1f\nms_per_frame: %.4f\n", decoded, seconds,
                seconds > 0 ? double(decoded) / seconds : 0.0,
                decoded > 0 ? seconds * 1000.0 / double(decoded) : 0.0);
}

}  // namespace

// Returns 1 for an option taken, 0 for an argument that is not one of these, and -1 after printing
// an error. i moves on to the option's value if it has one, so the caller's own step goes past
// both.
int parse_decode_option(int argc, char** argv, int& i, DecodeOptions& o) {
    const std::string arg = argv[i];
    auto value = [&](const char*& v) {
        // The next argument is taken whatever it looks like, which is how "-" gets through as
        // standard output.
        if (i + 1 >= argc) {
            std::fprintf(stderr, "corvimo-decode: %s needs a value\n", arg.c_str());
            return false;
        }
        v = argv[++i];
        return true;
    };
    const char* v = nullptr;
    long n = 0;
    if (arg == "--md5") {
        o.md5 = true;
    } else if (arg == "--clean") {
        o.clean = true;
    } else if (arg == "--bench") {
        o.bench = true;
    } else if (arg == "--y4m" || arg == "--yuv" || arg == "--rgb565") {
        if (!value(v)) return -1;
        (arg == "--y4m" ? o.y4m : arg == "--yuv" ? o.yuv : o.rgb565) = v;
    } else if (arg == "--mode" || arg == "--line-skip" || arg == "--frames" || arg == "--repeat" ||
               arg == "--threads") {
        if (!value(v)) return -1;
        const bool positive = arg == "--repeat" || arg == "--threads";
        // The upper limit keeps n within int for the casts below. A repeat or thread count of 0
        // would do no work, so these start at 1.
        if (!parse_number(v, positive ? 1 : 0, n) || n > 1000000000) {
            std::fprintf(stderr, "corvimo-decode: bad value for %s: %s\n", arg.c_str(), v);
            return -1;
        }
        if (arg == "--mode") {
            if (!valid_mode(int(n))) {
                std::fprintf(stderr, "corvimo-decode: --mode takes 5, 7, 8 or 9\n");
                return -1;
            }
            o.mode = int(n);
        } else if (arg == "--line-skip") {
            o.line_skip = int(n);
        } else if (arg == "--frames") {
            o.frames = n;
        } else if (arg == "--threads") {
            if (n > MAX_PACKET_THREADS) {
                std::fprintf(stderr, "corvimo-decode: --threads takes 1 to %d\n",
                             MAX_PACKET_THREADS);
                return -1;
            }
            o.threads = int(n);
        } else {
            o.repeat = n;
        }
    } else {
        return 0;
    }
    return 1;
}

// Call this after all options are parsed, as --mode may come behind --rgb565. Returns 1 if there
// is something to decode, 0 if not and -1 for a wrong combination.
int wants_decoding(const DecodeOptions& o) {
    if (!o.rgb565.empty() && o.mode == 0) {
        std::fprintf(stderr, "corvimo-decode: --rgb565 needs --mode\n");
        return -1;
    }
    return o.bench || o.md5 || !o.y4m.empty() || !o.yuv.empty() || !o.rgb565.empty() ? 1 : 0;
}

int run_decoding(AviReader& reader, const std::string& path, const DecodeOptions& o) {
    if (!reader.video_index) {
        std::fprintf(stderr, "corvimo-decode: cannot decode %s: no video frames\n", path.c_str());
        return 2;
    }
    if (reader.width <= 0 || reader.height <= 0 || reader.width > MAX_PICTURE_SIZE ||
        reader.height > MAX_PICTURE_SIZE) {
        std::fprintf(stderr, "corvimo-decode: cannot decode %s: picture size %dx%d out of range\n",
                     path.c_str(), reader.width, reader.height);
        return 2;
    }
    // The default skip leaves no overlap, so just a given one is checked. Mode 8 at 176 pixels
    // wide with a skip of 10 has a pitch of 186 for 352 written pixels and is refused.
    if (o.mode != 0 && o.line_skip >= 0) {
        LineLayout l = layout_of(o.mode, o.line_skip, reader.width, reader.height);
        if (l.pitch < l.written) {
            std::fprintf(stderr,
                         "corvimo-decode: --line-skip %d makes the lines of mode %d overlap\n",
                         o.line_skip, o.mode);
            return 2;
        }
    }
    // The timing run comes before any output is opened, so output files named beside --bench are
    // not touched.
    if (o.bench) {
        run_bench(reader, o);
        return 0;
    }
    Output y4m, yuv, rgb;
    // Opened before the decoder is set up, so this return has nothing to release; files already
    // open are closed by their destructors.
    if (!y4m.open(o.y4m) || !yuv.open(o.yuv) || !rgb.open(o.rgb565)) return 2;
    // Pictures keep the size of the first one; later frames are cut or filled to it.
    const int width = reader.width, height = reader.height;
    init_decoder(reader, o);
    LineLayout full = layout_of(o.mode, o.line_skip, width, height);
    std::vector<uint16_t> destination(size_t(full.lines) * std::max(full.pitch, 1), 0);
    std::vector<uint8_t> frame(size_t(std::max(reader.largest_frame, 1)));
    std::vector<uint8_t> picture;
    int pic_w = -1, pic_h = -1;
    long index = 0;
    // The line skip that gives a picture the layout asked for; should a frame's own VOL change
    // the size, the converter keeps the skip of the first picture.
    int skip = 0;
    auto write_picture = [&](const Picture& p) {
        // Size, interlacing and aspect are known once the first picture is decoded, so the y4m
        // header waits until here. A film that gives no picture leaves the file without a header.
        if (pic_w < 0) {
            pic_w = output_width();
            pic_h = output_height();
            skip = layout_of(o.mode, o.line_skip, pic_w, pic_h).pitch - along(o.mode);
            if (y4m) {
                const double played_rate =
                    playing_frame_rate(reader.frames_per_second, decoder_state);
                long num, den;
                frame_rate(reader, played_rate, num, den);
                char interlacing;
                int par_w, par_h;
                y4m_layer(interlacing, par_w, par_h);
                std::fprintf(y4m.file(), "YUV4MPEG2 W%d H%d F%ld:%ld I%c A%d:%d C420jpeg\n", pic_w,
                             pic_h, num, den, interlacing, par_w, par_h);
            }
        }
        const FramePlanes shown = shown_planes(p.planes);
        picture_i420(shown, picture, pic_w, pic_h);
        if (y4m) {
            y4m.write("FRAME\n", 6);
            y4m.write(picture.data(), picture.size());
        }
        if (yuv) yuv.write(picture.data(), picture.size());
        if (o.md5) {
            Md5 md5;
            // The digest covers the same bytes that --yuv writes for this picture.
            md5.update(picture.data(), picture.size());
            std::printf("frame %ld: %s\n", index, md5.hex_digest().c_str());
        }
        if (rgb) {
            show_picture(p.planes, destination.data(), skip);
            LineLayout now = layout_of(o.mode, o.line_skip, output_width(), output_height());
            // The skipped pixels at the end of each line are written too. The count uses the
            // present picture's size with the first one's skip, as the converter did.
            size_t count = size_t(now.lines) * size_t(along(o.mode) + skip);
            std::vector<uint8_t> bytes(2 * count);
            for (size_t i = 0; i < count; ++i) {
                // The low byte goes first whatever the machine's byte order: 0x1234 is written as
                // 34 12.
                bytes[2 * i] = uint8_t(destination[i]);
                bytes[2 * i + 1] = uint8_t(destination[i] >> 8);
            }
            rgb.write(bytes.data(), bytes.size());
        }
        ++index;
    };
    // Asked before each read and before each picture is taken, so exactly o.frames pictures are
    // written even if one frame yields several; 0 writes none.
    auto wanted = [&] { return o.frames < 0 || index < o.frames; };
    Picture p;
    int n;
    while (wanted() && (n = reader.next_video_frame(frame.data(), int32_t(frame.size()))) >= 0) {
        decode_frame_vops(frame.data(), n);
        while (wanted() && next_picture(p)) write_picture(p);
    }
    // Brings out pictures the decoder still holds back at the end of the film; without it the last
    // ones would be lost.
    finish_pictures();
    while (wanted() && next_picture(p)) write_picture(p);
    decoder_call(nullptr, OP_RELEASE, nullptr);
    return 0;
}

}  // namespace corvimo
