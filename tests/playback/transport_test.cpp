// Pause, seeks, fast forward, stop and reloads, on loaded and playing films.
#include "engine_fixture.h"
#include "playback/clock.h"
#include "playback/playback_thread.h"
#include "playback/reader_thread.h"

namespace corvimo::test {
namespace {

using TransportTest = EngineTest;

bool reader_idle() { return frame_queue.count == 20 || player.reader_thread_id == 0; }

TEST_F(TransportTest, ThePausedTimeClockStandsAndGoesOnFromWhereItStood) {
    ASSERT_TRUE(load(QCIF));
    ASSERT_TRUE(start_playback());
    ASSERT_TRUE(wait_until([&] { return observer.count(FrameFate::shown) == 1; }));
    now += 40;
    ASSERT_TRUE(wait_until([&] { return observer.count(FrameFate::shown) == 2; }));
    ASSERT_TRUE(wait_until([] { return frame_queue.count == 20; }));

    toggle_pause();
    EXPECT_TRUE(player.paused);
    // The counters keep their books: nothing is taken off the film.
    EXPECT_EQ(player.frames_remaining, 40);
    EXPECT_EQ(player.frame_counter, 2);
    const int cursor = film->frame_cursor;
    now += 1000;  // a second paused: the clock stands
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(film->frame_cursor, cursor);     // the reader rests
    EXPECT_EQ(observer.decodes().size(), 2u);  // and nothing is skipped
    EXPECT_EQ(time_clock_ms(now), 40.0);

    toggle_pause();
    EXPECT_FALSE(player.paused);
    EXPECT_EQ(time_clock_ms(now), 40.0);  // on from where it stood
    now += 40;
    EXPECT_TRUE(wait_until([&] { return observer.count(FrameFate::shown) == 3; }));
    EXPECT_TRUE(wait_until([&] { return film->frame_cursor > cursor; }));
    EXPECT_EQ(observer.count(FrameFate::unseen), 0);
    stop_playback();
}

// However many pauses, the time clock plays the whole film, every frame shown.
TEST_F(TransportTest, PausesWithTheTimeClockPlayTheWholeFilm) {
    ASSERT_TRUE(load(QCIF));
    run_clock_fast(4);
    ASSERT_TRUE(start_playback());
    for (int pause = 0; pause < 3; ++pause) {
        const int shown = observer.count(FrameFate::shown);
        ASSERT_TRUE(wait_until([&] { return observer.count(FrameFate::shown) >= shown + 5; }));
        toggle_pause();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        toggle_pause();
    }
    ASSERT_TRUE(wait_until([&] { return observer.ended == 1; }));
    EXPECT_EQ(observer.reasons.at(0), EndReason::end_of_file);
    std::vector<int> frames;
    for (const Decoded& d : observer.decodes()) frames.push_back(d.frame);
    ASSERT_EQ(frames.size(), 40u);
    for (int i = 0; i < 40; ++i) EXPECT_EQ(frames[size_t(i)], i);
}

struct SeekCase {
    const char* film;
    IndexKind index;
};

class SeekTest : public EngineTest, public testing::WithParamInterface<SeekCase> {};

TEST_P(SeekTest, TenPercentStepsFromKnownCursorsLandOnIntraFrames) {
    const std::string path =
        write_film(GetParam().film, film_frames(SAMPLE), GetParam().index, true);
    ASSERT_TRUE(load(path));
    struct Step {
        int delta, cursor_before, landed;
    };
    // percent = truncate(cursor / 251 x 100.0001 + delta); the target frame is 251 x percent / 100.
    // The sample's intra frames: 0, 51, 101, 151, 201.
    const Step steps[] = {
        {+10, 20, 51}, {-10, 71, 51}, {+10, 71, 101}, {-10, 121, 101}, {+10, 121, 151}};
    for (const Step& s : steps) {
        ASSERT_TRUE(wait_until(reader_idle));
        ASSERT_EQ(film->frame_cursor, s.cursor_before);
        seek_relative(s.delta);
        // The restarted reader moves the cursor at once: the queue's head tells where it landed.
        EXPECT_EQ(player.frames_remaining, 251 - s.landed);
        EXPECT_FALSE(player.paused);
        ASSERT_TRUE(wait_until([] { return frame_queue.count > 0; }));
        EXPECT_EQ(queue_head()->frame, s.landed) << s.delta << " from " << s.cursor_before;
    }
    EXPECT_EQ(observer.seeks, (std::vector<int>{51, 51, 101, 101, 151}));
}

INSTANTIATE_TEST_SUITE_P(Indexes, SeekTest,
                         testing::Values(SeekCase{"idx1.avi", IndexKind::absolute},
                                         SeekCase{"scanned.avi", IndexKind::none}),
                         [](const testing::TestParamInfo<SeekCase>& info) {
                             return info.param.index == IndexKind::none ? "scanned" : "idx1";
                         });

TEST_F(TransportTest, ASeekAfterTheReaderHasEndedStartsANewOne) {
    // 60 frames, intra at 0, 51 and 54: forward lands on 51 and the reader reads the last nine.
    const std::vector<Bytes> sample = film_frames(SAMPLE);
    std::vector<Bytes> frames(sample.begin(), sample.begin() + 54);
    frames.insert(frames.end(), sample.begin(), sample.begin() + 6);
    ASSERT_TRUE(load(write_film("tail.avi", frames, IndexKind::absolute, true)));
    ASSERT_TRUE(wait_until(reader_idle));
    seek_relative(+10);
    // The new reader may read the last nine frames at once: look at what it queued.
    ASSERT_TRUE(wait_until([] { return player.reader_thread_id == 0; }));
    ASSERT_EQ(frame_queue.count, 9);
    EXPECT_EQ(queue_head()->frame, 51);
    ASSERT_EQ(film->frame_cursor, 60);
    seek_relative(-10);  // from cursor 60: 90 percent, frame 54
    EXPECT_TRUE(wait_until([] { return frame_queue.count == 6; }));
    EXPECT_EQ(queue_head()->frame, 54);
}

// Slows each fast-forward step down, so the test can leave fast forward half way.
class SlowSteps final : public PlaybackObserver {
public:
    explicit SlowSteps(PlaybackObserver& inner) : inner_(inner) {}
    void frame_decoded(int f, FrameFate fate, int sync) override {
        inner_.frame_decoded(f, fate, sync);
    }
    void playback_started() override { inner_.playback_started(); }
    void playback_ended(EndReason r) override { inner_.playback_ended(r); }
    void seek_landed(int f) override { inner_.seek_landed(f); }
    void fast_forward_step_taken() override {
        inner_.fast_forward_step_taken();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

private:
    PlaybackObserver& inner_;
};

TEST_F(TransportTest, FastForwardShowsEveryThirdFrameAndEndsWithAResume) {
    SlowSteps slow(observer);
    services.observer = &slow;
    ASSERT_TRUE(load(SAMPLE));
    toggle_fast_forward();  // nothing plays: only the flag
    EXPECT_TRUE(player.fast_forward);
    EXPECT_FALSE(player.paused);
    ASSERT_TRUE(start_playback());
    ASSERT_TRUE(wait_until([&] { return observer.fast_forward_steps >= 3; }));
    toggle_fast_forward();
    EXPECT_FALSE(player.fast_forward);
    EXPECT_FALSE(player.paused);
    // The playback goes on from the frame after the last step: the restarted reader may have
    // moved the cursor on already, so the landing is read from the counters.
    const int resumed_at = 251 - player.frames_remaining;
    EXPECT_GT(resumed_at, 20);  // past the first queue the first step emptied
    const int steps = observer.fast_forward_steps;
    now += 400;
    ASSERT_TRUE(wait_until([&] { return observer.count(FrameFate::shown) >= 3; }));
    stop_playback();
    EXPECT_EQ(observer.fast_forward_steps, steps);

    // Frame 0 is shown at once, the first step empties the queue into the decoder, then
    // each step decodes three frames from the film and shows the third.
    const std::vector<Decoded> d = observer.decodes();
    std::vector<int> order;
    for (const Decoded& x : d) order.push_back(x.frame);
    for (size_t i = 0; i < order.size(); ++i) EXPECT_EQ(order[i], int(i)) << "decode " << i;
    int ff = 0;
    for (const Decoded& x : d) {
        if (x.fate == FrameFate::fast_forward_shown || x.fate == FrameFate::fast_forward_unseen) {
            EXPECT_EQ(x.fate == FrameFate::fast_forward_shown, ff % 3 == 2) << "frame " << x.frame;
            ++ff;
        }
    }
    EXPECT_EQ(ff, 3 * steps);
    EXPECT_GE(observer.frames_with(FrameFate::shown).back(), resumed_at);
}

TEST_F(TransportTest, StopEndsAPlaybackAndReloadsAndWithoutOneReloadsALoadedFilm) {
    ASSERT_TRUE(load(QCIF));
    const auto previews = [&] {
        int n = 0;
        for (const UiCall& c : ui.calls()) n += c.kind == UiCall::Kind::SetPreview;
        return n;
    };
    ASSERT_TRUE(start_playback());
    ASSERT_TRUE(wait_until([&] { return observer.count(FrameFate::shown) == 1; }));
    EXPECT_FALSE(start_playback());  // one playback at a time
    stop_playback();
    EXPECT_EQ(player.playback_thread_id, 0u);
    EXPECT_EQ(observer.reasons.at(0), EndReason::stop);
    wait_for_playback_thread();
    EXPECT_EQ(previews(), 2);
    EXPECT_EQ(queue_head()->frame, 0);

    seek_relative(+10);
    stop_playback();  // nothing plays: the film is loaded again at its first frame
    EXPECT_EQ(previews(), 3);
    EXPECT_EQ(queue_head()->frame, 0);

    ASSERT_TRUE(start_playback());  // plays again after the stop
    EXPECT_TRUE(wait_until([&] { return observer.started == 2; }));
    stop_playback();
}

TEST_F(TransportTest, AFilmThatCannotBeLoadedLeavesNoReaderAndPlayDoesNothing) {
    const std::string garbage = temp_path("garbage.avi");
    write_file(garbage, pattern(5000, 3));
    AviLayout empty;  // five frames announced, none in the file
    empty.streams.push_back(video_stream(176, 144, 5));
    empty.movi.push_back({"01wb", pattern(100, 1)});
    const std::string no_frames = temp_path("no-frames.avi");
    write_file(no_frames, build_avi(empty).bytes);
    struct Case {
        std::string path, says;
    };
    const Case cases[] = {{temp_path("missing.avi"), "Cannot open"},
                          {garbage, "is not an AVI file"},
                          {no_frames, "holds no video frames"}};
    for (const Case& c : cases) {
        ASSERT_TRUE(load(QCIF));
        EXPECT_FALSE(load(c.path));
        EXPECT_EQ(player.reader_thread_id, 0u);
        EXPECT_EQ(frame_queue.count, 0);
        EXPECT_FALSE(start_playback());
        std::vector<UiCall> calls = ui.take_calls();
        std::string status;
        bool cleared = false;
        for (const UiCall& call : calls) {
            if (call.kind == UiCall::Kind::SetStatusText) status = call.text;
            cleared = cleared || call.kind == UiCall::Kind::ClearPreview;
        }
        EXPECT_NE(status.find(c.says), std::string::npos) << status;
        EXPECT_TRUE(cleared);
    }
    seek_relative(+10);  // no film: nothing happens
    stop_playback();
    EXPECT_FALSE(film_loaded());
}

TEST(CurrentPath, LongerPathsAreRefusedWhole) {
    ASSERT_TRUE(set_current_path("kept.avi"));
    EXPECT_FALSE(set_current_path(std::string(200, 'a')));
    EXPECT_EQ(current_path(), "kept.avi");
    std::string accents;
    for (int i = 0; i < 199; ++i) accents += "\xc3\xa9";  // 199 characters, 398 bytes
    EXPECT_TRUE(set_current_path(accents));
    EXPECT_EQ(current_path(), accents);
}

}  // namespace
}  // namespace corvimo::test
