// The header probe: what a first frame's headers say of the layer, read from the bytes alone,
// with the decoder's state left as it was.
#include <gtest/gtest.h>

#include <vector>

#include "decoder/decoder.h"
#include "decoder/decoder_exit.h"
#include "decoder/decoder_state.h"
#include "decoder/header_probe.h"
#include "stream_builder.h"

namespace corvimo {
namespace {

using test::BitWriter;
using test::VolFields;
using test::VopFields;

// A frame of a VOL (unless vol is null) and VOPs of the given vop_coded values, each with an
// intra macroblock behind a coded one.
std::vector<uint8_t> frame_of(const VolFields* vol, std::vector<int> coded = {1}) {
    BitWriter w;
    w.put(0x1B0, 32);  // a visual object sequence header before the VO
    w.put(1, 8);       // profile_and_level_indication
    // The header and its profile byte take 5 bytes and the stuffing a sixth, so what follows
    // begins on a byte boundary, as a start code must.
    w.stuffing();
    if (vol) put_vol(w, *vol);
    for (int c : coded) {
        VopFields vop;
        vop.coded = c;
        // A VOP header carries extra field bits just when its layer is interlaced, so both must
        // agree or the bits after them are read out of place.
        vop.interlaced = vol ? vol->interlaced : 0;
        put_vop(w, vop);
        // A VOP that is not coded ends with its header, so no macroblock may follow it.
        if (!c) continue;
        put_flat_intra_macroblock(w);
    }
    w.stuffing();
    return w.bytes();
}

// Complexity estimation is refused only once a coded VOP turns up: VOPs {0} give refusal 0, while
// {0, 1} give EXIT_COMPLEXITY_ESTIMATION. The probe therefore has to step over empty VOPs instead
// of stopping at the first.
TEST(HeaderProbe, ReadsTheLayerAndWhatTheDecoderWouldRefuse) {
    const VolFields plain{.resolution = 30000, .width = 352, .height = 288, .par = 1};
    const VolFields scalable{.width = 64, .height = 48, .scalability = 1};
    const VolFields shaped{.shape = 1};
    const VolFields estimated{.complexity_estimation_disable = 0, .estimation_method = 1};
    const VolFields partitioned_interlaced{
        .interlaced = 1, .resync_marker_disable = 0, .data_partitioned = 1};
    std::vector<uint8_t> cut = frame_of(&plain);
    // 5 bytes of header, 1 of stuffing, 4 for each of the two start codes and 2 of fields make 16.
    // The width lies further on, so the layer counts as found but its size stays 0.
    cut.resize(16);  // the sequence header, the VO and VOL start codes and two bytes of fields
    // Width and height are 0 where no size can be read: no VOL, a VOL cut short, or a shape that
    // is not rectangular, for which the VOL sends none.
    struct Case {
        const char* name;
        std::vector<uint8_t> frame;
        bool found;
        int refusal;
        int width, height;
    } cases[] = {
        {"a plain VOL", frame_of(&plain), true, 0, 352, 288},
        {"no VOL", frame_of(nullptr), false, 0, 0, 0},
        {"a refused VOL still tells its size", frame_of(&scalable), true, EXIT_SCALABILITY, 64, 48},
        {"arbitrary shape", frame_of(&shaped), true, EXIT_SHAPE, 0, 0},
        {"complexity estimation, in the coded VOP", frame_of(&estimated), true,
         EXIT_COMPLEXITY_ESTIMATION, 176, 144},
        {"complexity estimation, in the coded VOP behind an empty one",
         frame_of(&estimated, {0, 1}), true, EXIT_COMPLEXITY_ESTIMATION, 176, 144},
        {"complexity estimation with no coded VOP", frame_of(&estimated, {0}), true, 0, 176, 144},
        {"interlaced with data partitioning", frame_of(&partitioned_interlaced), true,
         EXIT_INTERLACED, 176, 144},
        {"the bytes end inside the VOL", cut, true, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HeaderProbe probe = probe_headers(c.frame.data(), int32_t(c.frame.size()));
        EXPECT_EQ(probe.vol_found, c.found);
        EXPECT_EQ(probe.refusal, c.refusal);
        EXPECT_EQ(probe.vol.video_object_layer_width, c.width);
        EXPECT_EQ(probe.vol.video_object_layer_height, c.height);
    }
    const HeaderProbe probe = probe_headers(cases[0].frame.data(), int32_t(cases[0].frame.size()));
    EXPECT_EQ(probe.vol.vop_time_increment_resolution, 30000);
    // Both start at 0, so a call that leaves them unset fails the checks below.
    int par_w = 0, par_h = 0;
    pixel_aspect_ratio(probe.vol, par_w, par_h);
    EXPECT_EQ(par_w, 11);
    EXPECT_EQ(par_h, 13);
    EXPECT_EQ(probe_headers(nullptr, 0).vol_found, false);
}

// A probe while a film of another layer is being decoded: the film decodes on as before.
TEST(HeaderProbe, LeavesThePlayingDecoderAsItWas) {
    DecoderParams p{176, 144, 0, OUTPUT_RGB565};
    decoder_call(nullptr, OP_INIT, &p);
    const VolFields playing{.resolution = 25};
    std::vector<uint8_t> first = frame_of(&playing);
    std::vector<uint16_t> picture(176 * 144);
    ASSERT_EQ(decode_frame_or_exit_code(first.data(), int32_t(first.size()), picture.data(), 1, 0),
              0);
    // A copy by value, taken after a decoded frame so that the fields hold the playing layer. Its
    // pointers are compared below as addresses, not by the pictures behind them.
    const DecoderState before = decoder_state;

    // Size and resolution differ from the playing layer, so a leaked field shows as 720 for 176 or
    // 30000 for 25. Scalability comes after the other fields in the VOL, so they have been read
    // when the refusal happens.
    const VolFields other{.verid = 2,
                          .resolution = 30000,
                          .width = 720,
                          .height = 576,
                          .interlaced = 1,
                          .quant_type = 1,
                          .scalability = 1};
    std::vector<uint8_t> probed = frame_of(&other);
    // This must hold first: a probe that gave up early would leave the state unchanged and prove
    // nothing.
    ASSERT_EQ(probe_headers(probed.data(), int32_t(probed.size())).refusal, EXIT_SCALABILITY);

    const DecoderState& s = decoder_state;
    EXPECT_EQ(s.video_object_layer_width, before.video_object_layer_width);
    EXPECT_EQ(s.video_object_layer_height, before.video_object_layer_height);
    EXPECT_EQ(s.vop_time_increment_resolution, before.vop_time_increment_resolution);
    EXPECT_EQ(s.interlaced, before.interlaced);
    EXPECT_EQ(s.quant_type, before.quant_type);
    EXPECT_EQ(s.video_object_layer_verid, before.video_object_layer_verid);
    EXPECT_EQ(s.plane_block, before.plane_block);
    EXPECT_EQ(s.reader.byte_pointer, before.reader.byte_pointer);
    EXPECT_EQ(s.display.references, before.display.references);
    // With no VOL of its own, this frame depends on the layer fields kept from the first one.
    std::vector<uint8_t> next = frame_of(nullptr);
    EXPECT_EQ(decode_frame_or_exit_code(next.data(), int32_t(next.size()), picture.data(), 1, 0),
              0);
    decoder_call(nullptr, OP_RELEASE, nullptr);
}

}  // namespace
}  // namespace corvimo
