// Whole playbacks: the bundled sample decoded frame by frame onto the surface, the end sequence's
// reload, the clock rule with a fake tick count, and the layouts on the surface.
#include <pthread.h>
#include <time.h>

#include <cmath>
#include <cstdio>

#include "avi/avi_reader.h"
#include "decoder/vol_header.h"
#include "engine_fixture.h"
#include "platform/ui.h"
#include "playback/clock.h"
#include "playback/layout.h"
#include "playback/playback_thread.h"
#include "run_program.h"

namespace corvimo::test {
namespace {

using PlaybackTest = EngineTest;

TEST_F(PlaybackTest, TheSampleDecodesEveryFrameOnceInOrderAndShowsTheDecodersPictures) {
    ASSERT_TRUE(load(SAMPLE));
    observer.capture(100);
    observer.capture(250);
    // The clock moves one frame per decoded frame: every frame is shown, whatever the speed.
    observer.on_decoded = [this] { now += 40; };
    ASSERT_TRUE(start_playback());
    ASSERT_TRUE(wait_until([&] { return observer.ended == 1; }, 60000));
    wait_for_playback_thread();

    std::vector<Decoded> decodes = observer.decodes();
    ASSERT_EQ(decodes.size(), 251u);
    for (int i = 0; i < 251; ++i) EXPECT_EQ(decodes[size_t(i)].frame, i);
    EXPECT_EQ(observer.count(FrameFate::shown), 251);
    EXPECT_EQ(observer.reasons.at(0), EndReason::end_of_file);

    const std::vector<uint16_t> all = decoded_frames(SAMPLE);
    for (int frame : {100, 250}) {
        ASSERT_TRUE(observer.captured.count(frame)) << "frame " << frame << " was not shown";
        EXPECT_EQ(observer.captured[frame], frame_of(all, frame, 320, 240)) << "frame " << frame;
    }

    // The end sequence loaded the film again: frame 0 waits in the queue and is the preview.
    EXPECT_TRUE(film_loaded());
    ASSERT_NE(queue_head(), nullptr);
    EXPECT_EQ(queue_head()->frame, 0);
    std::vector<UiCall> previews;
    for (const UiCall& c : ui.calls())
        if (c.kind == UiCall::Kind::SetPreview) previews.push_back(c);
    ASSERT_EQ(previews.size(), 2u);
    EXPECT_EQ(previews[1].pixels, frame_of(all, 0, 320, 240));
    EXPECT_EQ(previews[1], previews[0]);
    // The picture fills the surface: the command bar is hidden, then shown at the end.
    std::vector<bool> bar;
    for (const UiCall& c : ui.calls())
        if (c.kind == UiCall::Kind::ShowCommandBar) bar.push_back(c.show);
    EXPECT_EQ(bar, (std::vector<bool>{false, true}));
}

TEST(ClockRule, Arithmetic) {
    // The frame a clock has reached: floor, so frame n is due at its own time, not before.
    EXPECT_EQ(frame_at(0.0, 25.0), 0);
    EXPECT_EQ(frame_at(39.9, 25.0), 0);
    EXPECT_EQ(frame_at(40.0, 25.0), 1);
    EXPECT_EQ(frame_at(-0.5, 25.0), -1);  // before the starting point (sound that starts early)
    EXPECT_EQ(frame_at(1e12, 25.0), INT32_MAX);
    EXPECT_DOUBLE_EQ(frame_ms(30, 30000.0 / 1001), 1001.0);

    // The header's rate, else the VOL's fixed rate, else 25, and which of them it was.
    using From = FrameRateSource;
    struct Rate {
        double header;
        int32_t resolution, increment;
        double rate;
        From from;
    };
    for (const Rate r :
         {Rate{25, 0, 0, 25, From::header}, Rate{25, 30, 1, 25, From::header},
          Rate{0, 30000, 1001, 30000.0 / 1001, From::vol}, Rate{0, 15, 0, 25, From::fallback},
          Rate{4e9, 25, 1, 25, From::vol}, Rate{1e-6, 1, 1, 1, From::vol},
          Rate{std::nan(""), 0, 0, 25, From::fallback}, Rate{0, 65535, 1, 25, From::fallback}}) {
        VolHeader vol;
        vol.vop_time_increment_resolution = r.resolution;
        vol.fixed_vop_rate = r.increment != 0;
        vol.fixed_vop_time_increment = r.increment;
        From from = From::header;
        EXPECT_DOUBLE_EQ(playing_frame_rate(r.header, vol, &from), r.rate)
            << r.header << " " << r.resolution << "/" << r.increment;
        EXPECT_EQ(from, r.from) << r.header << " " << r.resolution << "/" << r.increment;
    }
    VolHeader unfixed;  // an increment, but fixed_vop_rate 0
    unfixed.vop_time_increment_resolution = 30;
    unfixed.fixed_vop_time_increment = 1;
    EXPECT_DOUBLE_EQ(playing_frame_rate(0, unfixed), FALLBACK_FRAME_RATE);

    // The time clock keeps the time it counted across a pause, and across the tick count's wrap.
    time_clock_start(1000, 0.0, true);
    EXPECT_EQ(time_clock_ms(1400), 400.0);
    time_clock_pause(1400);
    EXPECT_EQ(time_clock_ms(9000), 400.0);
    time_clock_resume(9000);
    EXPECT_EQ(time_clock_ms(9040), 440.0);
    time_clock_start(0xFFFFFF00u, 80.0, true);
    EXPECT_EQ(time_clock_ms(0x100), 80.0 + 512);
    time_clock_start(0, 0.0, false);

    struct Case {
        int32_t counter, clock;
        int16_t d;
        SyncAction action;
    };
    const Case cases[] = {
        {0, 0, 0, SyncAction::show},         {0, 1, -1, SyncAction::show},
        {3, 5, -2, SyncAction::show},        {2, 5, -3, SyncAction::skip_two},
        {6, 5, 1, SyncAction::hold},         {65536, 0, 0, SyncAction::show},
        {0, 40000, 25536, SyncAction::hold}, {INT32_MIN, INT32_MAX, 1, SyncAction::hold},
    };
    for (const Case& c : cases) {
        const int16_t d = sync_difference(c.counter, c.clock);
        EXPECT_EQ(d, c.d) << c.counter << " - " << c.clock;
        EXPECT_EQ(sync_action(d), c.action) << d;
    }
}

// The count and the time clock restart together: a reader of one snapshot never sees the count
// of one starting point against the remainder of another, so a restart to a smaller remainder
// never looks like the end of the film.
TEST(CountRule, ARestartIsSeenWholeAndCountingGoesOnFromIt) {
    restart_count(40, 1000, true);
    count_frames(3);
    CountReading c = read_count(1100);
    EXPECT_EQ(c.frame_counter, 3);
    EXPECT_EQ(c.frames_remaining, 40);
    EXPECT_EQ(c.time_ms, 100.0);
    restart_count(std::nullopt, 2000, false);  // the remainder stays, the clock stands at 0
    c = read_count(2500);
    EXPECT_EQ(c.frame_counter, 0);
    EXPECT_EQ(c.frames_remaining, 40);
    EXPECT_EQ(c.time_ms, 0.0);

    std::atomic<bool> done{false};
    std::thread restarts([&] {
        for (int round = 0; round < 400; ++round) {
            const int32_t remaining = round % 2 ? 1000 : 10;
            restart_count(remaining, 0, false);
            for (int32_t n = 1; n < remaining; ++n) count_frames(1);
        }
        done = true;
    });
    int torn = 0;
    while (!done) {
        const CountReading r = read_count(0);
        torn += r.frame_counter >= r.frames_remaining;
    }
    restarts.join();
    EXPECT_EQ(torn, 0) << "a count seen against another starting point's remainder";
    restart_count(0, 0, false);
}

// The "buffer address" box has a thread of its own: the playback waits for its dismissal, but
// not once a stop is requested; either way the box's thread has ended when the wait returns.
TEST(MessageBoxRule, TheCallerWaitsForTheDismissalOrAStopAndTheBoxThreadHasEndedThen) {
    class BlockingUi final : public Ui {
    public:
        void message_box(std::string_view, std::string_view, std::stop_token stop) override {
            calls += 1;
            while (!dismissed && !stop.stop_requested()) sleep_ms(1);
            returned += 1;
        }
        void show_command_bar(bool) override {}
        void invalidate_and_repaint() override {}
        void set_preview(const uint16_t*, int, int) override {}
        void clear_preview() override {}
        void set_status_text(std::string_view) override {}
        std::atomic<int> calls{0}, returned{0};
        std::atomic<bool> dismissed{false};
    } ui;
    services.ui = &ui;
    std::atomic<bool> caller_returned{false};
    auto call = [&] {
        message_box_unless_stopped("1", "buffer address");
        caller_returned = true;
    };
    std::thread dismissed_box(call);
    ASSERT_TRUE(wait_until([&] { return ui.calls == 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(caller_returned) << "returned before the dismissal";
    ui.dismissed = true;
    dismissed_box.join();
    EXPECT_EQ(ui.returned, 1);

    ui.dismissed = false;
    caller_returned = false;
    std::thread stopped_box(call);
    ASSERT_TRUE(wait_until([&] { return ui.calls == 2; }));
    player.stop_requested = true;
    stopped_box.join();
    EXPECT_TRUE(caller_returned);
    EXPECT_EQ(ui.returned, 2) << "the box's thread was still waiting";
    player.stop_requested = false;
    services.ui = nullptr;
}

// The audio clock follows the sound while it moves; when the sound has ended it goes on from the
// last sample at once, when it stands still it waits stall_ms first, and a pause stops it.
TEST(SoundFollowerRule, GoesOnFromTheLastSampleWhenTheSoundEndsOrStandsStill) {
    constexpr int64_t ms = 1000000;
    const int64_t t0 = 1000 * ms;
    player.resumed_ns = 0;
    struct Step {
        int64_t now_ms;
        double heard_ms;
        int64_t end_ms;
        bool ended, paused;
        double clock;
    };
    const Step ended[] = {
        {0, 500, 20, false, false, 400},  // moving: the sound, from the starting point at 100
        {30, 520, 20, true, false, 430},  // ended at 20: on from there, 10 ms later
        {130, 520, 20, true, false, 530},
        {140, 520, 20, true, true, 540},  // paused (the time clock stands from here)
    };
    const Step stalled[] = {
        {0, 500, 20, false, false, 400},
        {100, 520, 20, false, false, 420},  // standing still since 20: within the 200 ms allowed
        {219, 520, 20, false, false, 420},
        {320, 520, 20, false, false, 520},   // on from 220, where standing still ran out
        {330, 600, 340, false, false, 500},  // the sound moves again: back to it
    };
    for (const auto& steps : {std::vector<Step>(std::begin(ended), std::end(ended)),
                              std::vector<Step>(std::begin(stalled), std::end(stalled))}) {
        SoundFollower follower(200);
        for (const Step& s : steps) {
            const uint32_t tick = uint32_t(1000 + s.now_ms);
            if (s.paused) time_clock_pause(tick);
            SoundPosition p;
            p.film_ms = s.heard_ms;
            p.end_ns = t0 + s.end_ms * ms;
            p.ended = s.ended;
            EXPECT_NEAR(follower.clock_ms(p, 100, t0 + s.now_ms * ms, tick, s.paused), s.clock,
                        0.01)
                << "at " << s.now_ms;
        }
    }
    SoundFollower follower(200);  // paused while standing still: no going on
    SoundPosition p;
    p.film_ms = 300;
    p.end_ns = t0;
    EXPECT_EQ(follower.clock_ms(p, 0, t0 + 900 * ms, 5000, true), 300);
    EXPECT_FALSE(follower.going_on());
    time_clock_start(0, 0.0, false);
}

TEST_F(PlaybackTest, TheTimeClockShowsEachFrameAtItsTimeSkipsTwoWhenBehindAndHoldsWhenAhead) {
    ASSERT_TRUE(load(QCIF));  // 40 frames at 25 per second: the clock moves a frame per 40 ms
    ASSERT_TRUE(start_playback());
    ASSERT_TRUE(wait_until([&] { return observer.count(FrameFate::shown) == 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(observer.decodes().size(), 1u);  // held: frame 1 waits for the clock

    now += 160;  // clock 4 with frame_counter 1: d = -3
    ASSERT_TRUE(wait_until([&] { return observer.decodes().size() == 5; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const std::vector<Decoded> d = observer.decodes();
    ASSERT_EQ(d.size(), 5u);
    const FrameFate S = FrameFate::shown, U = FrameFate::unseen;
    const FrameFate fates[] = {S, U, U, S, S};
    const int syncs[] = {0, 0, 0, -1, 0};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(d[size_t(i)].frame, i);
        EXPECT_EQ(d[size_t(i)].fate, fates[i]) << i;
        EXPECT_EQ(d[size_t(i)].sync, syncs[i]) << i;
    }
    stop_playback();
    EXPECT_EQ(observer.reasons.at(0), EndReason::stop);
}

// Three frames behind at the last frame: the skip of two takes the one frame left, and the film
// has been played through.
TEST_F(PlaybackTest, ASkipOfTwoAtTheLastFrameEndsTheFilmAsPlayedThrough) {
    ASSERT_TRUE(load(QCIF));  // 40 frames
    ASSERT_TRUE(start_playback());
    ASSERT_TRUE(wait_until([&] { return observer.count(FrameFate::shown) == 1; }));
    now += 42 * 40;  // clock 42: skips of two from frame 1 to frame 39, the last one alone
    ASSERT_TRUE(wait_until([&] { return observer.ended == 1; }));
    wait_for_playback_thread();
    EXPECT_EQ(observer.decodes().size(), 40u);
    EXPECT_EQ(observer.count(FrameFate::unseen), 39);
    EXPECT_EQ(observer.reasons.at(0), EndReason::end_of_file);
}

// The hold blocks until the clock's next frame: holding for 2 s costs the playback thread a few
// milliseconds of processor time, however long the hold.
TEST_F(PlaybackTest, AHoldDoesNotSpin) {
    ASSERT_TRUE(load(QCIF));
    std::atomic<clockid_t> playback_cpu{0};
    observer.on_decoded = [&] {
        clockid_t id;
        if (playback_cpu == 0 && pthread_getcpuclockid(pthread_self(), &id) == 0) playback_cpu = id;
    };
    ASSERT_TRUE(start_playback());  // the fake tick count stands still: the loop holds at frame 1
    ASSERT_TRUE(wait_until([&] { return playback_cpu != 0; }));
    auto cpu_ms = [&] {
        timespec t{};
        clock_gettime(playback_cpu, &t);
        return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
    };
    const double before = cpu_ms();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const double spent = cpu_ms() - before;
    EXPECT_EQ(observer.decodes().size(), 1u);
    EXPECT_LT(spent, 20.0) << "ms of processor time in a 2 s hold";
    // Paused, the same.
    toggle_pause();
    const double paused_before = cpu_ms();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_LT(cpu_ms() - paused_before, 10.0) << "ms of processor time in 1 s paused";
    stop_playback();
}

TEST(Layout, TheExamples) {
    struct Case {
        int w, h;
        bool rotate, doubled;
        int line_skip, left, top;
        bool hide;
    };
    const Case cases[] = {
        {176, 144, false, false, 144, 72, 48, false},
        {176, 144, true, false, 176, 88, 32, false},
        {160, 120, false, true, 160, 0, 0, true},
        {274, 200, false, false, 46, 23, 20, false},
        {275, 200, false, false, 45, 22, 20, true},
        // Larger than 320 x 240: the surface is as large as the laid-out picture.
        {176, 144, false, true, 176, 0, 0, true},
        {720, 576, false, false, 0, 0, 0, true},
        {640, 480, true, false, 0, 0, 0, true},     // turned: 480 x 640
        {300, 400, false, false, 20, 10, 0, true},  // 320 x 400: centred across, no margin down
    };
    for (const Case& c : cases) {
        const Layout l = compute_layout(int16_t(c.w), int16_t(c.h), c.rotate, c.doubled);
        EXPECT_EQ(l.line_skip, c.line_skip) << c.w << "x" << c.h;
        EXPECT_EQ(l.left, c.left) << c.w << "x" << c.h;
        EXPECT_EQ(l.top, c.top) << c.w << "x" << c.h;
        EXPECT_EQ(l.hide_bar, c.hide) << c.w << "x" << c.h;
        EXPECT_EQ(l.surface_width, std::max(320, l.laid_width)) << c.w << "x" << c.h;
        EXPECT_EQ(l.surface_height, std::max(240, l.laid_height)) << c.w << "x" << c.h;
    }
    EXPECT_EQ(compute_layout(176, 144, false, false).offset(), 48 * 320 + 72);
    EXPECT_EQ(compute_layout(300, 400, false, false).offset(), 10);
}

// Plays the first frames of a film with the options and returns the surface when frame 1 was
// shown, with the film's own decode of frame 1.
class SurfaceTest : public EngineTest {
protected:
    Surface play_frame_one(const std::string& film) {
        EXPECT_TRUE(load(film));
        observer.capture(1);
        EXPECT_TRUE(start_playback());
        EXPECT_TRUE(wait_until([&] { return observer.count(FrameFate::shown) == 1; }));
        now += 40;  // frame 1's time
        EXPECT_TRUE(wait_until([&] { return observer.count(FrameFate::shown) == 2; }));
        stop_playback();
        return observer.captured[1];
    }
};

TEST_F(SurfaceTest, APlainPictureIsCentredAndNothingElseIsWritten) {
    const Surface s = play_frame_one(QCIF);
    const std::vector<uint16_t> want = frame_of(decoded_frames(QCIF), 1, 176, 144);
    ASSERT_EQ(s.size(), 320u * 240u);
    ASSERT_FALSE(want.empty());
    int wrong = 0;
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) {
            const bool inside = x >= 72 && x < 72 + 176 && y >= 48 && y < 48 + 144;
            const uint16_t expected = inside ? want[size_t(y - 48) * 176 + (x - 72)] : 0;
            wrong += s[size_t(y) * 320 + x] != expected;
        }
    EXPECT_EQ(wrong, 0);
}

TEST_F(SurfaceTest, ADoubledPictureLargerThan320By240GetsASurfaceOfItsSizeAndIsDrawnWhole) {
    player.opt_double = true;
    const Surface s = play_frame_one(QCIF);
    const std::vector<uint16_t> want = frame_of(decoded_frames(QCIF), 1, 176, 144);
    ASSERT_FALSE(want.empty());
    ASSERT_EQ(s.size(), 352u * 288u);
    int wrong = 0;
    for (int y = 0; y < 288; ++y)
        for (int x = 0; x < 352; ++x)
            wrong += s[size_t(y) * 352 + x] != want[size_t(y / 2) * 176 + x / 2];
    EXPECT_EQ(wrong, 0);
}

TEST_F(SurfaceTest, ADoubled160By120PictureFillsTheSurface) {
    player.opt_double = true;
    const Surface s = play_frame_one(SMALL);
    const std::vector<uint16_t> want = frame_of(decoded_frames(SMALL), 1, 160, 120);
    ASSERT_FALSE(want.empty());
    int wrong = 0;
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x)
            wrong += s[size_t(y) * 320 + x] != want[size_t(y / 2) * 160 + x / 2];
    EXPECT_EQ(wrong, 0);
}

TEST_F(SurfaceTest, ARotatedPictureIsTurnedAndCentred) {
    player.opt_rotate = true;
    const Surface s = play_frame_one(QCIF);
    const std::vector<uint16_t> want = frame_of(decoded_frames(QCIF), 1, 176, 144);
    ASSERT_FALSE(want.empty());
    // Turned anticlockwise: source column x lands on line 175 - x, source row y at position y.
    int wrong = 0;
    for (int y = 0; y < 144; ++y)
        for (int x = 0; x < 176; ++x)
            wrong += s[size_t(32 + 175 - x) * 320 + 88 + y] != want[size_t(y) * 176 + x];
    EXPECT_EQ(wrong, 0);
    // The preview of the reload is the picture turned: 144 x 176.
    UiCall last;
    for (const UiCall& c : ui.calls())
        if (c.kind == UiCall::Kind::SetPreview) last = c;
    EXPECT_EQ(last.width, 144);
    EXPECT_EQ(last.height, 176);
}

// The pixel aspect comes from the VOL header first, then from the AVI's video properties header
// (a display aspect for a frame size), else pixels are square.
TEST(PixelAspectChoice, VolThenVideoPropertiesThenSquare) {
    AviReader* reader = AviReader::create(QCIF);
    ASSERT_EQ(reader->open(), 1);
    struct Case {
        int vol[2];
        int x, y, width, height;  // the video properties header's, 0 for none
        PixelAspect aspect;
    } cases[] = {
        {{12, 11}, 16, 9, 720, 576, {12, 11}},  // the VOL's
        {{0, 0}, 16, 9, 720, 576, {64, 45}},    // 16:9 of 720 x 576
        {{0, 0}, 4, 3, 0, 0, {12, 11}},         // 4:3 of the stream's 176 x 144
        {{0, 0}, 0, 0, 0, 0, {1, 1}},          {{20, 10}, 0, 0, 0, 0, {2, 1}},  // in lowest terms
        {{255, 0}, 0, 0, 0, 0, {1, 1}},                                         // no ratio
        {{0, 0}, 1000, 1, 1, 1000, {1, 1}},                                     // no pixel's shape
    };
    for (const Case& c : cases) {
        reader->frame_aspect_x = c.x;
        reader->frame_aspect_y = c.y;
        reader->frame_aspect_width = c.width;
        reader->frame_aspect_height = c.height;
        EXPECT_EQ(choose_pixel_aspect(c.vol, *reader), c.aspect)
            << c.vol[0] << ":" << c.vol[1] << " " << c.x << ":" << c.y;
    }
    AviReader::destroy(reader);
}

}  // namespace
}  // namespace corvimo::test
