#include "tools/corvimo-decode/stream_info.h"

#include <algorithm>
#include <vector>

#include "avi/avi_reader.h"
#include "decoder/header_probe.h"
#include "playback/clock.h"

namespace corvimo {

namespace {

struct VopCounts {
    long i = 0, p = 0, b = 0, s = 0, n = 0;
    bool packed = false;
};

void count_vop(const VopStart& v, VopCounts& counts) {
    if (!v.vop_coded)
        ++counts.n;
    else if (v.vop_coding_type == 0)
        ++counts.i;
    else if (v.vop_coding_type == 1)
        ++counts.p;
    else if (v.vop_coding_type == 2)
        ++counts.b;
    else
        ++counts.s;
}

// Reads the headers of every VOP of one frame, with the layer's VOL header (the frame's own, if
// it begins with one); false when that VOL header names a feature the decoder refuses.
bool count_frame(const std::vector<uint8_t>& frame, int length, VolHeader& vol, VopCounts& counts) {
    BitReader r;
    r.start(frame.data(), length);
    const int vol_result = parse_vol_header(r, vol);
    if (vol_result != 0 && vol_result != VOL_ABSENT) return false;
    int vops = 0;
    for_each_vop_start(r, vol, [&](const VopStart& v) {
        count_vop(v, counts);
        if (++vops > 1) counts.packed = true;
        return true;
    });
    return true;
}

}  // namespace

void print_stream_info(AviReader& reader, std::FILE* out) {
    // The headers are read into records of their own: the decoder is not touched.
    VolHeader layer;
    set_header_defaults(layer, std::max(reader.width, 0), std::max(reader.height, 0), true);
    std::vector<uint8_t> frame(size_t(std::max(reader.largest_frame, 1)));
    VopCounts counts;
    VolHeader first = layer;
    bool have_first = false;
    int n;
    while ((n = reader.next_video_frame(frame.data(), int32_t(frame.size()))) >= 0) {
        const bool whole = count_frame(frame, n, layer, counts);
        if (!have_first) {
            first = layer;
            have_first = true;
        }
        if (!whole) break;  // the layer is outside what the headers can be read for
    }
    reader.set_frame_cursor(0);

    int par_w, par_h;
    pixel_aspect_ratio(first, par_w, par_h);
    std::fprintf(out, "vol_verid: %d\n", first.video_object_layer_verid);
    std::fprintf(out, "par: %d:%d\n", par_w, par_h);
    std::fprintf(out, "quarter_sample: %d\n", first.quarter_sample);
    std::fprintf(out, "interlaced: %d\n", first.interlaced);
    std::fprintf(out, "quant_type: %d\n", first.quant_type);
    std::fprintf(out, "vop_time_increment_resolution: %d\n", first.vop_time_increment_resolution);
    std::fprintf(out, "i_vops: %ld\n", counts.i);
    std::fprintf(out, "p_vops: %ld\n", counts.p);
    std::fprintf(out, "b_vops: %ld\n", counts.b);
    std::fprintf(out, "s_vops: %ld\n", counts.s);
    std::fprintf(out, "n_vops: %ld\n", counts.n);
    std::fprintf(out, "packed: %d\n", counts.packed ? 1 : 0);
    std::fprintf(out, "data_partitioned: %d\n", first.data_partitioned);
    std::fprintf(out, "reversible_vlc: %d\n", first.reversible_vlc);
    // The rate the film plays at: the stream header's, else the VOL's fixed rate, else 25.
    FrameRateSource from;
    const double played = playing_frame_rate(reader.frames_per_second, first, &from);
    std::fprintf(out, "playing_frame_rate: %.3f\n", played);
    std::fprintf(out, "frame_rate_from: %s\n",
                 from == FrameRateSource::header ? "header"
                 : from == FrameRateSource::vol  ? "vol"
                                                 : "default");
}

}  // namespace corvimo
