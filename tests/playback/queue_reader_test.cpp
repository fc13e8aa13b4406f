// The frame queue and the reader thread: the 20-slot rule, the free-slot scan, pause, stop, the
// end of the video, and queue_flush with and without a playback thread.
#include <future>

#include "decoder/decoder.h"
#include "engine_fixture.h"
#include "playback/reader_thread.h"

namespace corvimo::test {
namespace {

// Frame i is 100 + 10 * i bytes long, so no two frames of a film share a length: frame 0 has 100
// bytes, frame 20 has 300. A slot can therefore be matched to its frame by length as well as by
// content.
Bytes frame_bytes(int i) { return pattern(size_t(100 + 10 * i), uint8_t(i)); }

class QueueTest : public EngineTest {
protected:
    void open_pattern_film(int frames) {
        AviLayout layout;
        layout.streams.push_back(video_stream(32, 32, uint32_t(frames)));
        for (int i = 0; i < frames; ++i)
            layout.movi.push_back({"00dc", frame_bytes(i), AVI_KEYFRAME_FLAG});
        const std::string path = temp_path("pattern.avi");
        ASSERT_TRUE(write_file(path, build_avi(layout).bytes));
        reader = AviReader::create(path);
        ASSERT_EQ(reader->open(), 1);
        // The queue is emptied before the slots are sized for this film's largest frame, which is
        // the last one because the lengths grow with the number.
        queue_flush();
        size_frame_slots(slot_capacity_for(reader->largest_frame));
        player.frames_remaining = frames;
    }
    void TearDown() override {
        // The order matters: the reader thread uses both the queue and the AviReader, so it must
        // have ended before the queue is flushed and the reader destroyed. With playback_decoding
        // false, the flush drops the leftover frames instead of decoding them.
        player.stop_reading = true;
        wait_for_reader_end();
        playback_decoding = false;
        queue_flush();
        AviReader::destroy(reader);
        EngineTest::TearDown();
    }
    // The frame numbers of the queue, head first.
    static std::vector<int> queued() {
        // The reader thread may be appending while a test looks, so the list is walked and copied
        // under the lock.
        std::lock_guard lock(queue_lock);
        std::vector<int> frames;
        for (FrameSlot* s = frame_queue.head; s; s = s->next) frames.push_back(s->frame);
        return frames;
    }
    static void pop() {
        std::lock_guard lock(decoder_lock);
        queue_pop();
    }

    AviReader* reader = nullptr;
};

TEST_F(QueueTest, TwentySlotsThenTheFirstFreedSlotsFromSlotZero) {
    open_pattern_film(30);
    start_reader(reader);
    ASSERT_TRUE(wait_until([] { return frame_queue.count == 20; }));
    // Reaching 20 does not show that the reader stops there; the pause gives it time to queue a
    // 21st frame if it would.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(frame_queue.count, 20);
    EXPECT_EQ(player.frames_read, 20);
    EXPECT_EQ(reader->frame_cursor, 20);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(frame_slots[i].frame, i);

    // Frames 0 and 1 sat in slots 0 and 1, so these two pops free exactly those. Frames 20 and 21
    // then take them, and the queue runs from 2 to 21: its order follows the links, not the slot
    // positions.
    pop();
    pop();
    ASSERT_TRUE(wait_until([] { return frame_queue.count == 20; }));
    EXPECT_EQ(frame_slots[0].frame, 20);
    EXPECT_EQ(frame_slots[1].frame, 21);
    std::vector<int> expected;
    for (int i = 2; i < 22; ++i) expected.push_back(i);
    EXPECT_EQ(queued(), expected);

    // Slot 0 held the 100 bytes of frame 0 and now holds the 300 of frame 20. Length and content
    // must be those of the new frame, with FRAME_PADDING zero bytes behind them.
    const FrameSlot& slot = frame_slots[0];
    const Bytes want = frame_bytes(20);
    ASSERT_EQ(slot.length, int(want.size()));
    EXPECT_TRUE(std::equal(want.begin(), want.end(), slot.data.begin()));
    EXPECT_TRUE(std::all_of(slot.data.begin() + slot.length,
                            slot.data.begin() + slot.length + FRAME_PADDING,
                            [](uint8_t b) { return b == 0; }));
}

TEST_F(QueueTest, PauseKeepsTheQueuedFramesAndReadsNothing) {
    open_pattern_film(30);
    start_reader(reader);
    ASSERT_TRUE(wait_until([] { return frame_queue.count == 20; }));
    player.paused = true;
    // The pops make room that a running reader would fill at once. The count staying at 20 - 5 =
    // 15 and the cursor at 20 show that the paused one leaves it empty.
    for (int i = 0; i < 5; ++i) pop();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(frame_queue.count, 15);
    EXPECT_EQ(reader->frame_cursor, 20);
    player.paused = false;
    EXPECT_TRUE(wait_until([] { return frame_queue.count == 20; }));
    EXPECT_EQ(queued().front(), 5);
}

TEST_F(QueueTest, AReaderStartedByALoadReadsItsFirstFrameEvenWhilePaused) {
    open_pattern_film(30);
    player.paused = true;  // a tap during the load
    start_reader(reader, true);
    ASSERT_TRUE(wait_until([] { return frame_queue.count == 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(queued(), std::vector<int>{0});
}

TEST_F(QueueTest, StopReadingEndsTheReaderWithItsSignal) {
    open_pattern_film(30);
    start_reader(reader);
    ASSERT_TRUE(wait_until([] { return frame_queue.count == 20; }));
    player.stop_reading = true;
    EXPECT_TRUE(stopped_read_event.wait(5000));
    // The thread id is polled, so the test does not rely on it being cleared before the signal is
    // set.
    EXPECT_TRUE(wait_until([] { return player.reader_thread_id == 0; }));
    EXPECT_EQ(frame_queue.count, 20);
}

TEST_F(QueueTest, NothingRemainingEndsAtOnceAndAnEarlierSignalDoesNotCount) {
    open_pattern_film(10);
    stopped_read_event.set();  // a signal an earlier reader left behind
    player.paused = true;      // this reader cannot end by reading its frames
    start_reader(reader);
    // The wait has to time out: starting a reader must clear the old signal, or a caller would
    // take a running reader for an ended one.
    EXPECT_FALSE(stopped_read_event.wait(30));
    player.stop_reading = true;
    EXPECT_TRUE(stopped_read_event.wait(5000));
    wait_for_reader_end();
    player.paused = false;

    player.frames_remaining = 0;
    start_reader(reader);
    EXPECT_TRUE(stopped_read_event.wait(5000));
    EXPECT_EQ(frame_queue.count, 0);
}

TEST_F(QueueTest, TheReaderEndsAtTheEndOfTheVideoWithoutQueuingAnEmptyFrame) {
    open_pattern_film(8);
    // The count alone would let the reader go on past frame 7, so here it is the end of the film
    // that must stop it.
    player.frames_remaining = 50;  // more than the film holds
    start_reader(reader);
    EXPECT_TRUE(stopped_read_event.wait(5000));
    EXPECT_EQ(queued(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
}

TEST_F(QueueTest, FlushWithoutAPlaybackThreadFreesEverySlotUndecoded) {
    open_pattern_film(30);
    queue_flush();  // empty: only resets
    EXPECT_EQ(frame_queue.count, 0);
    start_reader(reader);
    ASSERT_TRUE(wait_until([] { return frame_queue.count == 20; }));
    // The reader is stopped first, since it would otherwise refill the slots as the flush frees
    // them.
    player.stop_reading = true;
    ASSERT_TRUE(stopped_read_event.wait(5000));
    queue_flush();
    EXPECT_EQ(frame_queue.count, 0);
    EXPECT_EQ(queue_head(), nullptr);
    for (const FrameSlot& s : frame_slots) EXPECT_EQ(s.in_use, 0);
    EXPECT_TRUE(observer.decodes().empty());
    // The next frame queued is both head and tail.
    player.frames_remaining = 1;
    // The stop request from above must no longer hold for this reader. The flush does not rewind
    // the film, so the one frame it may read is number 20.
    start_reader(reader);
    ASSERT_TRUE(stopped_read_event.wait(5000));
    EXPECT_EQ(queued(), std::vector<int>{20});
    EXPECT_EQ(frame_queue.head, frame_queue.tail);
}

TEST_F(QueueTest, FlushWithAPlaybackThreadDecodesEveryFrameOldestFirst) {
    ASSERT_TRUE(load(SAMPLE));
    ASSERT_TRUE(wait_until([] { return frame_queue.count == 20; }));
    // With the reader gone nothing is added during the flush, so exactly frames 0 to 19 reach the
    // decoder.
    player.stop_reading = true;
    ASSERT_TRUE(wait_until([] { return player.reader_thread_id == 0; }));
    setup_decoder(false);
    // Set by hand, as no playback is started here; this flag makes queue_flush decode what it
    // removes, which is why the decoder is set up before it.
    playback_decoding = true;
    queue_flush();
    release_decoder();
    playback_decoding = false;
    std::vector<int> expected;
    for (int i = 0; i < 20; ++i) expected.push_back(i);
    EXPECT_EQ(observer.frames_with(FrameFate::flushed), expected);
    EXPECT_EQ(frame_queue.count, 0);
}

TEST_F(QueueTest, SkipTwoWaitsForTheReaderAndShowsNothing) {
    ASSERT_TRUE(load(SAMPLE));
    player.paused = true;
    queue_flush();
    setup_decoder(false);
    player.frame_counter = 0;
    // The call blocks while the queue is empty, so it runs on its own thread and this one stays
    // free to end the pause.
    auto skipped = std::async(std::launch::async, [] { return queue_skip_two(); });
    EXPECT_EQ(skipped.wait_for(std::chrono::milliseconds(30)), std::future_status::timeout);
    player.paused = false;
    EXPECT_EQ(skipped.get(), 2);
    release_decoder();
    EXPECT_EQ(player.frame_counter, 2);
    const std::vector<int> unseen = observer.frames_with(FrameFate::unseen);
    ASSERT_EQ(unseen.size(), 2u);
    // How far the reader got before the pause varies, so only the two frames' being consecutive is
    // checked, not their numbers.
    EXPECT_EQ(unseen[1], unseen[0] + 1);
    EXPECT_EQ(observer.count(FrameFate::shown), 0);
}

}  // namespace
}  // namespace corvimo::test
