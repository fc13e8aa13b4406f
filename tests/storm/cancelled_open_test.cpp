// An Open dialog cancelled while nothing plays must not stop what comes after it: a seek that
// finds the reader ended still starts a new one, and Play then shows the frames from there.
#include "engine_fixture.h"
#include "playback/playback_thread.h"
#include "shell/commands.h"

namespace corvimo::test {
namespace {

class CancellingHost final : public CommandHost {
public:
    void check_menu_item(int, bool) override {}
    void grey_menu_item(int) override {}
    std::optional<std::string> choose_file() override { return std::nullopt; }
    void destroy_window() override {}
};

using CancelledOpenTest = EngineTest;

TEST_F(CancelledOpenTest, ASeekAfterwardsStillStartsAReaderAndPlayShowsTheRest) {
    run_clock_fast(4);
    // 60 frames, intra at 0, 51 and 54: forward lands on 51 and the reader reads the last nine.
    const std::vector<Bytes> sample = film_frames(SAMPLE);
    std::vector<Bytes> frames(sample.begin(), sample.begin() + 54);
    frames.insert(frames.end(), sample.begin(), sample.begin() + 6);
    ASSERT_TRUE(load(write_film("tail.avi", frames, IndexKind::absolute, true)));
    CancellingHost host;
    seek_relative(+10);
    // The new reader may read the last nine frames at once: look at what it queued.
    ASSERT_TRUE(wait_until([] { return player.reader_thread_id == 0; }));
    ASSERT_EQ(frame_queue.count, 9);
    ASSERT_EQ(queue_head()->frame, 51);

    ASSERT_TRUE(handle_command(CMD_OPEN, host));  // the dialog is cancelled: nothing else happens
    seek_relative(-10);                           // from cursor 60: 90 percent, frame 54
    EXPECT_TRUE(wait_until([] { return frame_queue.count == 6; }, 5000))
        << "no reader refills the queue after the seek";
    ASSERT_EQ(queue_head()->frame, 54);

    ASSERT_TRUE(handle_command(CMD_PLAY, host));
    ASSERT_TRUE(wait_until([this] { return observer.ended.load() == 1; }));
    wait_for_playback_thread();
    std::vector<int> decoded;
    for (const Decoded& d : observer.decodes()) decoded.push_back(d.frame);
    EXPECT_EQ(decoded, (std::vector<int>{54, 55, 56, 57, 58, 59}));
    EXPECT_EQ(observer.reasons, std::vector<EndReason>{EndReason::end_of_file});
}

}  // namespace
}  // namespace corvimo::test
