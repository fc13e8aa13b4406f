// Stop and Exit pressed at random moments of a playback (after a random number of its frames),
// many times: the window never waits for ever (a watchdog ends the test) and always ends in a
// consistent state.
#include <algorithm>
#include <random>

#include "window_fixture.h"

namespace corvimo::test {
namespace {

using WindowStressTest = WindowTest;

// Runs the window's events while the playback shows frames more frames (counted afresh when it
// starts again: a new playback, a seek); at once when it has ended, is paused or waits for its box
// to be dismissed.
void let_play(PlayerWindow& w, int frames) {
    int start = player.frame_counter;
    EXPECT_TRUE(wait_with_events([&] {
        const int counter = player.frame_counter;
        start = std::min(start, counter);
        return counter >= start + frames || player.playback_thread_id == 0 || player.paused ||
               open_box(&w) != nullptr;
    })) << "the playback has shown no frame for 20 s";
}

TEST_F(WindowStressTest, StopAndExitAtRandomMomentsNeverDeadlock) {
    Watchdog watchdog(600);
    // The real clock: the short film also ends by itself, at any moment between the commands.
    services.tick_source = [] { return tick_count(); };
    std::mt19937 random(20240607);
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        PlayerWindow& w = open_window(round % 2 ? QCIF : SAMPLE);
        ASSERT_TRUE(film_loaded());
        const int plays = 1 + int(random() % 3);
        for (int p = 0; p < plays; ++p) {
            press(CMD_PLAY);
            // The box is dismissed at once, later, or never.
            const int delay = int(random() % 250);
            if (random() % 3 != 0) {
                wait_with_events([&] { return open_box(&w) != nullptr; }, delay);
                if (QMessageBox* box = open_box(&w)) box->button(QMessageBox::Ok)->click();
            }
            let_play(w, int(random() % 6));
            if (random() % 4 == 0) press(CMD_PAUSE);
            if (random() % 4 == 0) press(CMD_FORWARD);
            let_play(w, int(random() % 2));
            press(CMD_STOP);
            ASSERT_EQ(player.playback_thread_id, 0u);
            ASSERT_TRUE(playback_over());
            EXPECT_FALSE(w.display().drawing());
        }
        press(CMD_PLAY);
        let_play(w, int(random() % 8));
        if (QMessageBox* box = open_box(&w); box && random() % 2)
            box->button(QMessageBox::Ok)->click();
        let_play(w, int(random() % 3));
        press(CMD_EXIT);
        ASSERT_EQ(player.playback_thread_id, 0u);
        ASSERT_EQ(player.reader_thread_id, 0u);
        EXPECT_FALSE(w.isVisible());
        EXPECT_FALSE(w.keepalive_running());
        window.reset();
        player.paused = false;
    }
}

}  // namespace
}  // namespace corvimo::test
