// Every command through the window's own menu items, buttons, shortcuts, taps and drops.
#include <QDropEvent>
#include <QMimeData>
#include <QTest>
#include <QUrl>

#include "avi/avi_reader.h"
#include "window_fixture.h"

namespace corvimo::test {
namespace {

using WindowCommandTest = WindowTest;

// Presses the window's commands and checks their effect on the engine's threads, the loaded film
// and the widgets. Playback and reading run on their own threads, so the tests keep the Qt event
// loop turning with wait_with_events or run_events_for before judging what happens later. A thread
// id of 0 means that no such thread runs, and a changed reader id shows that the film was loaded
// again. The chooser replaces the file dialog with scripted answers and records where each dialog
// started. cursor() gives the film's frame cursor, or -1 without a film.
int32_t cursor() { return film ? film->frame_cursor.load() : -1; }

TEST_F(WindowCommandTest, OpenLoadsTheChosenFilmAndCancelLoadsNothing) {
    open_window();
    // The answers are used in order; an empty string stands for a cancelled dialog.
    chooser->answers = {QString::fromStdString(QCIF), QString()};
    press(CMD_OPEN);
    EXPECT_TRUE(film_loaded());
    EXPECT_EQ(current_path(), QCIF);
    const uint32_t reader = player.reader_thread_id;
    press(CMD_OPEN);  // cancelled
    EXPECT_EQ(current_path(), QCIF);
    EXPECT_EQ(player.reader_thread_id, reader) << "no reload after Cancel";
    // The first dialog starts from ".avi", the next from the last choice.
    ASSERT_EQ(chooser->starts.size(), 2u);
    EXPECT_EQ(chooser->starts[0], ".avi");
    EXPECT_EQ(chooser->starts[1], QString::fromStdString(QCIF));
}

TEST_F(WindowCommandTest, OpenWhilePlayingEndsThePlaybackChosenOrNot) {
    PlayerWindow& w = open_window(QCIF);
    play();
    // Even a cancelled dialog ends the playback, but the film stays the current one.
    chooser->answers = {QString()};
    press(CMD_OPEN);
    ASSERT_TRUE(playback_over());
    EXPECT_EQ(current_path(), QCIF);
    EXPECT_FALSE(w.display().drawing());
    play();
    chooser->answers = {QString::fromStdString(SMALL)};
    press(CMD_OPEN);
    ASSERT_TRUE(playback_over());
    EXPECT_EQ(current_path(), SMALL);
    EXPECT_EQ(player.frame_width, 160);
}

TEST_F(WindowCommandTest, PlayWaitsForTheBufferAddressBoxAndStopEndsAndReloads) {
    open_window();
    press(CMD_PLAY);  // nothing loaded: nothing happens
    // A box would need the event loop to appear, so checking at once could pass merely for being
    // too early.
    run_events_for(100);
    EXPECT_EQ(player.playback_thread_id, 0u);
    EXPECT_EQ(open_box(window.get()), nullptr);
    press(CMD_STOP);  // nothing loaded: nothing happens
    EXPECT_FALSE(film_loaded());

    chooser->answers = {QString::fromStdString(QCIF)};
    press(CMD_OPEN);
    press(CMD_PLAY);
    ASSERT_TRUE(wait_with_events([&] { return open_box(window.get()) != nullptr; }));
    // Gives a playback that failed to wait for the box enough time to count a frame.
    run_events_for(150);
    EXPECT_NE(player.playback_thread_id, 0u);
    EXPECT_EQ(player.frame_counter, 0) << "the playback waits for the box";
    // The box's text is returned on dismissal; stoll reads it as a decimal number and throws if it
    // does not start with one.
    const std::string address = dismiss_box();
    EXPECT_NE(std::stoll(address), 0) << address;
    EXPECT_TRUE(wait_with_events([] { return player.frame_counter >= 1; }));

    press(CMD_STOP);
    // Checked without running events first, so the thread must have ended before the press
    // returned.
    EXPECT_EQ(player.playback_thread_id, 0u) << "Stop waits for the playback";
    ASSERT_TRUE(playback_over());
    EXPECT_NE(player.reader_thread_id, 0u) << "reloaded";

    // Stop while loaded and not playing reloads the film.
    const uint32_t reader = player.reader_thread_id;
    press(CMD_STOP);
    EXPECT_TRUE(film_loaded());
    EXPECT_NE(player.reader_thread_id, reader);
}

TEST_F(WindowCommandTest, PauseAndATapToggleThePause) {
    PlayerWindow& w = open_window(QCIF);
    // Also when nothing plays: the reader rests until the next tap.
    QTest::mouseClick(w.picture_area(), Qt::LeftButton, {}, QPoint(5, 300));
    EXPECT_TRUE(player.paused);
    // The two clicks lie far apart because a tap counts wherever it lands on the picture area.
    QTest::mouseClick(w.picture_area(), Qt::LeftButton, {}, QPoint(600, 470));
    EXPECT_FALSE(player.paused);

    play();
    press(CMD_PAUSE);
    EXPECT_TRUE(player.paused);
    press(CMD_PAUSE);
    EXPECT_FALSE(player.paused);
    QTest::mouseClick(w.picture_area(), Qt::LeftButton);
    EXPECT_TRUE(player.paused);
    QTest::mouseClick(w.picture_area(), Qt::LeftButton);
    EXPECT_FALSE(player.paused);
    EXPECT_NE(player.playback_thread_id, 0u);
    press(CMD_STOP);
}

TEST_F(WindowCommandTest, FastForwardStepsThroughTheFilmAndItsEndResumes) {
    open_window(SAMPLE);
    play();
    // Taken before the press, since the reader moves the cursor on as soon as fast forward begins.
    const int32_t start = cursor();
    press(CMD_FAST_FORWARD);
    EXPECT_TRUE(player.fast_forward);
    // Generous: under the thread sanitizer each frame takes tens of milliseconds to decode.
    ASSERT_TRUE(wait_with_events([&] { return player.paused && cursor() >= start + 9; }, 90000))
        << "paused " << player.paused << ", cursor " << cursor() << " from " << start
        << ", fast_forward " << player.fast_forward << ", frame_counter " << player.frame_counter
        << ", playback thread " << player.playback_thread_id << ", reader "
        << player.reader_thread_id << ", queued " << frame_queue.count;
    // Fast forward has left the player paused by now, so this press has to clear both flags.
    press(CMD_FAST_FORWARD);
    EXPECT_FALSE(player.fast_forward);
    EXPECT_FALSE(player.paused) << "leaving fast forward resumes";
    const int32_t counted = player.frame_counter;
    // At 25 frames a second, 1000 ms makes 25 frames due, well above the three that the next wait
    // asks for.
    advance_clock(1000);
    EXPECT_TRUE(wait_with_events([&] { return player.frame_counter > counted + 2; }));
    press(CMD_STOP);
}

TEST_F(WindowCommandTest, BackAndForwardMoveByTenPercentLoadedOrPlaying) {
    open_window(INTRA);  // every frame a keyframe; the reader runs 20 frames (5 %) ahead
    // The seek counts from the reader's cursor: once it has filled the queue.
    ASSERT_TRUE(wait_with_events([] { return frame_queue.count == FRAME_SLOTS; }));
    press(CMD_FORWARD);
    const int32_t once = player.frames_remaining;
    // A step is 10 % of 400 frames, so 40. Counted from a reader about 20 frames ahead, it lands
    // near frame 60 with some 340 remaining, hence fewer than 360.
    EXPECT_LT(once, 400 - 40);
    press(CMD_FORWARD);
    const int32_t twice = player.frames_remaining;
    // Half a step is asked for, because the start of the second seek depends on how far the reader
    // has refilled the queue.
    EXPECT_LT(twice, once - 20);
    press(CMD_BACK);
    // The step back also counts from the reader's cursor. That is some 20 frames ahead at most, so
    // going back 40 still lands before the previous position.
    EXPECT_GT(player.frames_remaining, twice);

    play();
    const int32_t before = player.frames_remaining;
    press(CMD_FORWARD);
    EXPECT_LT(player.frames_remaining, before);
    EXPECT_FALSE(player.paused) << "a seek while playing goes on playing";
    EXPECT_NE(player.playback_thread_id, 0u);
    press(CMD_STOP);
}

TEST_F(WindowCommandTest, RotateDoubleAndCleanVideoReloadLoadedOrPlaying) {
    PlayerWindow& w = open_window(QCIF);
    struct Case {
        int command;
        std::atomic<bool>* flag;
    };
    // Each option is pressed twice, first with the film merely loaded, then during a playback. The
    // second press switches it off again, so the next option starts from the same state.
    for (const Case& c :
         {Case{CMD_ROTATE, &player.opt_rotate}, Case{CMD_DOUBLE_SIZE, &player.opt_double},
          Case{CMD_CLEAN_VIDEO, &player.opt_clean_video}}) {
        SCOPED_TRACE(c.command);
        const uint32_t reader = player.reader_thread_id;
        press(c.command);
        EXPECT_TRUE(*c.flag);
        EXPECT_TRUE(w.action(c.command)->isChecked());
        EXPECT_NE(player.reader_thread_id, reader) << "reloaded";
        play();
        press(c.command);
        ASSERT_TRUE(playback_over());
        EXPECT_FALSE(*c.flag);
        EXPECT_FALSE(w.action(c.command)->isChecked());
    }
    EXPECT_FALSE(w.command(40003)) << "not a command of the table";
}

TEST_F(WindowCommandTest, AudioAndKeepAliveOnlyChangeTheirFlags) {
    PlayerWindow& w = open_window(QCIF);
    const uint32_t reader = player.reader_thread_id;
    // Audio starts switched on and keep-alive switched off, so one press of each moves them in
    // opposite directions.
    press(CMD_AUDIO);
    EXPECT_FALSE(player.opt_audio);
    EXPECT_FALSE(w.action(CMD_AUDIO)->isChecked());
    press(CMD_KEEPALIVE);
    EXPECT_TRUE(player.opt_keepalive);
    EXPECT_TRUE(w.action(CMD_KEEPALIVE)->isChecked());
    EXPECT_EQ(player.reader_thread_id, reader) << "no reload";
    EXPECT_FALSE(w.keepalive_running()) << "only the next playback starts the timer";
}

TEST_F(WindowCommandTest, TheKeepAliveTimerRunsFromAPlaybackStartUntilTheNextOrTheEnd) {
    // A short period lets several ticks arrive quickly; waiting for three shows that the timer
    // repeats.
    keepalive_period_ms = 20;
    PlayerWindow& w = open_window(SAMPLE);
    press(CMD_KEEPALIVE);
    play();
    ASSERT_TRUE(wait_with_events([&] { return w.keepalive_running() && *keepalive_ticks >= 3; }));
    // Switched off during the playback, the timer goes on until the next Play.
    press(CMD_KEEPALIVE);
    // Read after the switch-off, so the three further ticks can't come from before it.
    const int ticks = *keepalive_ticks;
    EXPECT_TRUE(wait_with_events([&] { return *keepalive_ticks >= ticks + 3; }));
    press(CMD_STOP);
    ASSERT_TRUE(playback_over());
    EXPECT_TRUE(w.keepalive_running()) << "the end of a playback leaves it";
    play();
    // This playback starts with the option off, and it is that start which stops the timer. It
    // comes from another thread, so events must run before it shows.
    EXPECT_TRUE(wait_with_events([&] { return !w.keepalive_running(); }));
    press(CMD_STOP);

    press(CMD_KEEPALIVE);
    play();
    ASSERT_TRUE(wait_with_events([&] { return w.keepalive_running(); }));
    press(CMD_EXIT);
    // Exit stops the timer itself, without a further playback start, and before the press returns.
    EXPECT_FALSE(w.keepalive_running());
}

TEST_F(WindowCommandTest, ExitWhilePlayingEndsEveryThreadAndQuits) {
    PlayerWindow& w = open_window(SAMPLE);
    play();
    press(CMD_EXIT);
    EXPECT_FALSE(w.isVisible());
    // Neither id is waited for: Exit returns after both the playback and the reader have ended.
    EXPECT_EQ(player.playback_thread_id, 0u);
    EXPECT_EQ(player.reader_thread_id, 0u);
    // A null buffer tells a late drawer that there is nothing left to draw on.
    EXPECT_EQ(w.display().begin_draw(320, 240), nullptr) << "the display is closed";
    EXPECT_EQ(quits, 1);
}

TEST_F(WindowCommandTest, StopOpenAndExitWhileTheBoxIsUpNeverWaitForIt) {
    // The playback waits for a box that needs this thread's event loop, while Stop, Open and Exit
    // wait on this same thread for the playback. Unless they release the box's wait, both sides
    // stand still; the watchdog is here for such a hang.
    Watchdog watchdog(60);
    PlayerWindow& w = open_window(QCIF);
    press(CMD_PLAY);
    ASSERT_TRUE(wait_with_events([&] { return open_box(&w) != nullptr; }));
    press(CMD_STOP);
    EXPECT_TRUE(playback_over());
    press(CMD_PLAY);
    // The stopped playback's box may still be up, so open_box could find the old one. The thread
    // id shows that the new playback has begun.
    ASSERT_TRUE(wait_with_events([&] { return player.playback_thread_id != 0; }));
    press(CMD_OPEN);  // cancelled
    EXPECT_TRUE(playback_over());
    press(CMD_PLAY);
    ASSERT_TRUE(wait_with_events([&] { return player.playback_thread_id != 0; }));
    press(CMD_EXIT);
    EXPECT_EQ(player.playback_thread_id, 0u);
    EXPECT_EQ(player.reader_thread_id, 0u);
    run_events_for(50);
    EXPECT_EQ(open_box(&w), nullptr) << "the window's boxes close with it";
}

TEST_F(WindowCommandTest, TheCommandBarHidesForAWidePictureWithoutMovingIt) {
    PlayerWindow& w = open_window(SAMPLE);  // 320 pixels wide: left margin 0
    // Both rectangles are taken while the bar is visible, to be compared once it has hidden,
    // returned and hidden again.
    const QRect area = w.picture_area()->geometry();
    const QRect surface = w.picture_area()->surface_rect();
    play();
    EXPECT_TRUE(wait_with_events([&] { return !w.command_bar()->isVisible(); }));
    press(CMD_PAUSE);
    EXPECT_TRUE(wait_with_events([&] { return w.command_bar()->isVisible(); }));
    press(CMD_PAUSE);
    EXPECT_TRUE(wait_with_events([&] { return !w.command_bar()->isVisible(); }));
    EXPECT_EQ(w.picture_area()->geometry(), area);
    EXPECT_EQ(w.picture_area()->surface_rect(), surface);
    press(CMD_STOP);
    EXPECT_TRUE(wait_with_events([&] { return w.command_bar()->isVisible(); }));

    // 176 pixels wide, left margin 72: the bar stays.
    chooser->answers = {QString::fromStdString(QCIF)};
    press(CMD_OPEN);
    play();
    // The margin is (320 - 176) / 2 = 72. The pause gives the bar time to hide if it wrongly
    // would.
    run_events_for(100);
    EXPECT_TRUE(w.command_bar()->isVisible());
    press(CMD_STOP);
}

TEST_F(WindowCommandTest, ShortcutsSendOpenPauseAndExit) {
    PlayerWindow& w = open_window(QCIF);
    w.activateWindow();
    // Shortcuts reach a window that is active, so the keys must wait for the activation.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    QTest::keyClick(&w, Qt::Key_O, Qt::ControlModifier);
    // No answer is scripted, so the recorded start is what shows that the dialog was asked for;
    // the film stays loaded for the keys that follow.
    EXPECT_EQ(chooser->starts.size(), 1u);
    QTest::keyClick(&w, Qt::Key_Space);
    EXPECT_TRUE(player.paused);
    QTest::keyClick(&w, Qt::Key_Space);
    EXPECT_FALSE(player.paused);
    QTest::keyClick(&w, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(quits, 1);
}

// The caller owns the result. Drag and drop events keep just a plain pointer to it, so it has to
// outlive them.
QMimeData* files(const QStringList& urls) {
    auto* data = new QMimeData;
    QList<QUrl> list;
    for (const QString& u : urls) list << QUrl(u);
    data->setUrls(list);
    return data;
}

TEST_F(WindowCommandTest, ADroppedFilmIsOpenedAsOpenWould) {
    const QString qcif = QUrl::fromLocalFile(QString::fromStdString(QCIF)).toString();
    std::unique_ptr<QMimeData> none(files({"https://example.org/a.avi", "file:///tmp/notes.txt"}));
    // The first address has the right ending but is not a local file, and the second is local but
    // no film.
    EXPECT_FALSE(dropped_film(none.get()));
    std::unique_ptr<QMimeData> mixed(files({"file:///tmp/notes.txt", qcif}));
    // The text file ahead of the film is passed over instead of spoiling the whole drop.
    EXPECT_EQ(dropped_film(mixed.get()), QString::fromStdString(QCIF));

    PlayerWindow& w = open_window(SMALL);
    play();
    std::unique_ptr<QMimeData> text(files({"file:///tmp/notes.txt"}));
    QDragEnterEvent refused(QPoint(100, 100), Qt::CopyAction, text.get(), Qt::LeftButton, {});
    // sendEvent delivers before it returns, so the acceptance can be read straight away.
    QCoreApplication::sendEvent(&w, &refused);
    EXPECT_FALSE(refused.isAccepted());
    QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, mixed.get(), Qt::LeftButton, {});
    QCoreApplication::sendEvent(&w, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(100, 100), Qt::CopyAction, mixed.get(), Qt::LeftButton, {});
    QCoreApplication::sendEvent(&w, &drop);
    ASSERT_TRUE(playback_over());
    EXPECT_EQ(current_path(), QCIF);
    EXPECT_EQ(player.frame_width, 176);
    EXPECT_TRUE(chooser->starts.empty()) << "no dialog for a drop";
}


// The boxes of the audio thread ("cannot create decoder" without a caption, "Wave Open Error")
// come through the same service: the calling thread waits for the dismissal, but not once the
// playback is being stopped, nor after the window has gone.
TEST_F(WindowCommandTest, AMessageBoxFromAnotherThreadWaitsForItsDismissal) {
    Watchdog watchdog(60);
    PlayerWindow& w = open_window();
    struct Box {
        const char* text;
        const char* caption;
    };
    for (const Box& b : {Box{"cannot create decoder", ""}, Box{"4", "Wave Open Error"}}) {
        // Atomic because the calling thread writes it while this one reads it; the join below
        // keeps it alive until that thread is done.
        std::atomic<bool> returned{false};
        std::thread caller([&] {
            qt_ui().message_box(b.text, b.caption);
            returned = true;
        });
        ASSERT_TRUE(wait_with_events([&] { return open_box(&w) != nullptr; }));
        // Leaves time for a call that doesn't wait to return, which the next check would catch.
        run_events_for(100);
        EXPECT_FALSE(returned) << "returned before the dismissal";
        EXPECT_EQ(dismiss_box(QString::fromLatin1(b.caption)), b.text);
        EXPECT_TRUE(wait_with_events([&] { return returned.load(); }));
        caller.join();
    }
    // Stop requested meanwhile: the caller goes on, the box stays for the user.
    std::stop_source stop;
    std::thread stopped([&] { qt_ui().message_box("4", "Wave Open Error", stop.get_token()); });
    ASSERT_TRUE(wait_with_events([&] { return open_box(&w) != nullptr; }));
    stop.request_stop();
    // Joined without running events, so the stop request alone has to release the caller.
    stopped.join();
    EXPECT_NE(open_box(&w), nullptr);
    // The window goes: its box closes and its caller goes on.
    std::thread orphan([] { qt_ui().message_box("cannot create decoder", ""); });
    // Lets the request reach the window, so that the box is up when the window is destroyed.
    run_events_for(50);
    window.reset();
    // Would hang if destroying the window left the caller waiting for a dismissal that can no
    // longer come.
    orphan.join();
}

}  // namespace
}  // namespace corvimo::test
