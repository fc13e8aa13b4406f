// Films with B-VOPs in the engine: every picture shown once, in display order and at its own
// slot, and after a seek only pictures of the new place.
#include "engine_fixture.h"
#include "playback/playback_thread.h"

namespace corvimo::test {
namespace {

// 76 frames of 320 x 240 with two B-VOPs between references, an intra picture every 25, and an
// empty frame after the first (the muxer's room for the B-frame delay).
const std::string B_FILM = std::string(CORVIMO_TEST_DATA) + "/bframes/bf2_sound_320x240.avi";
constexpr int B_FRAMES = 76;

using BFramePlayback = EngineTest;

TEST_F(BFramePlayback, EveryPictureIsShownOnceInDisplayOrder) {
    ASSERT_TRUE(load(B_FILM));
    for (int f = 0; f < B_FRAMES; ++f) observer.capture(f);
    observer.on_decoded = [this] { now += 40; };
    ASSERT_TRUE(start_playback());
    ASSERT_TRUE(wait_until([&] { return observer.ended == 1; }, 60000));
    wait_for_playback_thread();

    const std::vector<Decoded> decodes = observer.decodes();
    ASSERT_EQ(decodes.size(), size_t(B_FRAMES));
    for (int i = 0; i < B_FRAMES; ++i) {
        EXPECT_EQ(decodes[size_t(i)].frame, i);
        EXPECT_EQ(decodes[size_t(i)].fate, FrameFate::shown);
    }
    EXPECT_EQ(observer.reasons.at(0), EndReason::end_of_file);
    const std::vector<uint16_t> all = decoded_frames(B_FILM);
    for (int f = 0; f < B_FRAMES; ++f)
        EXPECT_EQ(observer.captured[f], frame_of(all, f, 320, 240)) << "picture " << f;
    // The preview is the first picture.
    for (const UiCall& c : ui.calls())
        if (c.kind == UiCall::Kind::SetPreview) {
            EXPECT_EQ(c.pixels, frame_of(all, 0, 320, 240));
        }
}

// A seek lands on an intra picture; the B-VOPs behind it in the file come before it in display
// order and refer to the group before the seek: their slots show the intra picture instead, and
// from it on every picture is the one of its display index.
TEST_F(BFramePlayback, AfterASeekOnlyPicturesOfTheNewPlaceAreShown) {
    ASSERT_TRUE(load(B_FILM));
    for (int f = 0; f < B_FRAMES; ++f) observer.capture(f);
    // Slow enough for the seek to come while the film plays. A frame taken while the seek pauses
    // the clock puts the picture a frame ahead of it: the clock then moves on to that frame.
    observer.on_decoded = [this] {
        now += 40;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
    run_clock_while_held();
    ASSERT_TRUE(start_playback());
    ASSERT_TRUE(wait_until([&] { return observer.count(FrameFate::shown) >= 5; }));
    seek_relative(+10);
    ASSERT_TRUE(wait_until([&] { return observer.ended == 1; }, 60000));
    wait_for_playback_thread();
    ASSERT_EQ(observer.seeks.size(), 1u);
    const int landed = observer.seeks[0];
    ASSERT_GT(landed, 20);
    ASSERT_LT(landed, 60);

    const std::vector<uint16_t> all = decoded_frames(B_FILM);
    // The pictures taken after the landing, shown or passed over, one per slot in order.
    std::vector<int> after;
    for (const Decoded& d : observer.decodes())
        if ((d.fate == FrameFate::shown || d.fate == FrameFate::unseen) && d.frame >= landed)
            after.push_back(d.frame);
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after.front(), landed);
    EXPECT_EQ(after.back(), B_FRAMES - 1);
    for (size_t i = 1; i < after.size(); ++i) EXPECT_EQ(after[i], after[i - 1] + 1);
    ASSERT_GE(observer.count(FrameFate::shown), 5);
    // At most two B-VOPs stand before the intra picture.
    auto shown = [&](int f) { return observer.captured.count(f) > 0; };
    int exact = landed;
    while (exact < landed + 3 &&
           (!shown(exact) || observer.captured[exact] != frame_of(all, exact, 320, 240)))
        ++exact;
    ASSERT_LE(exact, landed + 2) << "no picture after the seek is the decoder's own";
    for (int f = landed; f < exact; ++f)
        if (shown(f)) {
            EXPECT_EQ(observer.captured[f], frame_of(all, exact, 320, 240)) << "picture " << f;
        }
    for (int f = exact; f < B_FRAMES; ++f)
        if (shown(f)) {
            EXPECT_EQ(observer.captured[f], frame_of(all, f, 320, 240)) << "picture " << f;
        }
}

}  // namespace
}  // namespace corvimo::test
