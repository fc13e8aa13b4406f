// The command table as the window and the headless player call it.
#include <map>

#include "../playback/engine_fixture.h"
#include "playback/playback_thread.h"
#include "shell/commands.h"

namespace corvimo::test {
namespace {

// Runs the command table without a real window and checks what it does to the engine. The tests
// call window_created, handle_command, tap and window_destroyed directly, passing a host that
// stores check marks, greyed items and the window's destruction, and answers the file dialog from
// its path field. Results are then read from that host and from the shared player, ui and
// observer. Tests that need a running playback go through play_two_frames, which relies on a film
// being loaded already.
class RecordingHost final : public CommandHost {
public:
    void check_menu_item(int command, bool checked) override { checks[command] = checked; }
    void grey_menu_item(int command) override { greyed.push_back(command); }
    std::optional<std::string> choose_file() override {
        dialogs += 1;
        return path;
    }
    void destroy_window() override { destroyed = true; }

    std::map<int, bool> checks;
    std::vector<int> greyed;
    std::optional<std::string> path;
    int dialogs = 0;
    bool destroyed = false;
};

class CommandsTest : public EngineTest {
protected:
    // Walks the whole call list so that the latest SetPreview wins; with none recorded it returns
    // a default UiCall.
    UiCall last_preview() {
        UiCall last;
        for (const UiCall& c : ui.calls())
            if (c.kind == UiCall::Kind::SetPreview) last = c;
        return last;
    }
    // The counts accumulate in the observer, so a second use within one test needs
    // observer.clear() first, or both waits could pass on the earlier frames. A failed ASSERT
    // leaves this helper but not the calling test.
    void play_two_frames() {
        ASSERT_TRUE(handle_command(CMD_PLAY, host));
        ASSERT_TRUE(wait_until([&] { return observer.count(FrameFate::shown) >= 1; }));
        now += 40;  // frame 1's time
        ASSERT_TRUE(wait_until([&] { return observer.count(FrameFate::shown) >= 2; }));
    }
    RecordingHost host;
};

TEST_F(CommandsTest, WindowCreationGreysAudioWhenTheModuleIsMissing) {
    ASSERT_TRUE(window_created("", false, host));
    EXPECT_EQ(host.greyed, (std::vector<int>{CMD_AUDIO}));
    EXPECT_FALSE(player.opt_audio);
    // at() throws for a missing key, so this also proves that a check mark was set for the
    // command.
    EXPECT_FALSE(host.checks.at(CMD_AUDIO));
    EXPECT_FALSE(window_created(std::string(250, 'x'), true, host));  // refused, not cut
    // A path cut to 199 characters would leave exactly this string.
    EXPECT_NE(current_path(), std::string(199, 'x'));
}

TEST_F(CommandsTest, TogglesNegateTheFlagAndSetTheCheckMark) {
    const std::pair<int, std::atomic<bool>*> options[] = {
        {CMD_AUDIO, &player.opt_audio},
        {CMD_KEEPALIVE, &player.opt_keepalive},
        {CMD_CLEAN_VIDEO, &player.opt_clean_video}};
    // The second call restores the flag, so the options stay independent of one another.
    for (auto [command, flag] : options) {
        const bool before = *flag;
        EXPECT_TRUE(handle_command(command, host));
        EXPECT_EQ(flag->load(), !before);
        EXPECT_EQ(host.checks.at(command), !before);
        handle_command(command, host);
        EXPECT_EQ(flag->load(), before);
    }
    EXPECT_FALSE(handle_command(40001, host));  // not in the table
    EXPECT_TRUE(handle_command(CMD_EXIT, host));
    EXPECT_TRUE(host.destroyed);
}

TEST_F(CommandsTest, RotateReloadsALoadedFilmAndEndsItsPlayback) {
    ASSERT_TRUE(window_created(QCIF, true, host));
    EXPECT_EQ(last_preview().width, 176);
    handle_command(CMD_ROTATE, host);  // loaded, not playing: the preview is rebuilt turned
    EXPECT_EQ(last_preview().width, 144);
    EXPECT_EQ(last_preview().height, 176);

    play_two_frames();
    // The rotation is still on here, so the preview stays 144 wide. The end is checked without a
    // wait: the playback has to be over when handle_command returns.
    handle_command(CMD_DOUBLE_SIZE, host);
    EXPECT_EQ(observer.ended, 1);
    EXPECT_EQ(observer.reasons.at(0), EndReason::stop);
    EXPECT_TRUE(player.opt_double);
    EXPECT_EQ(last_preview().width, 144);  // the preview itself is never doubled
    EXPECT_TRUE(film_loaded());
}

TEST_F(CommandsTest, OpenWhilePlayingEndsThePlaybackWhetherOrNotAFileIsChosen) {
    ASSERT_TRUE(window_created(QCIF, true, host));
    play_two_frames();
    host.path = std::nullopt;  // cancelled: the playback ends, the same film is loaded again
    handle_command(CMD_OPEN, host);
    ASSERT_TRUE(wait_until([&] { return observer.ended == 1; }));
    wait_for_playback_thread();
    EXPECT_EQ(current_path(), QCIF);
    EXPECT_TRUE(film_loaded());

    observer.clear();
    play_two_frames();
    host.path = SMALL;
    handle_command(CMD_OPEN, host);
    // The count of ended playbacks survives observer.clear(), so the second playback makes it 2.
    EXPECT_EQ(observer.ended, 2);
    EXPECT_EQ(current_path(), SMALL);
    EXPECT_EQ(player.frame_width, 160);
    EXPECT_EQ(last_preview().width, 160);
}

TEST_F(CommandsTest, StopPauseAndTapWithAndWithoutAFilm) {
    handle_command(CMD_STOP, host);  // no film: nothing
    ASSERT_TRUE(window_created(SMALL, true, host));
    tap();  // nothing plays: the reader rests until the next tap or Play
    EXPECT_TRUE(player.paused);
    tap();
    EXPECT_FALSE(player.paused);
    play_two_frames();
    handle_command(CMD_PAUSE, host);
    EXPECT_TRUE(player.paused);
    // Stop on a paused playback also lifts the pause.
    handle_command(CMD_STOP, host);
    EXPECT_FALSE(player.paused);
    EXPECT_EQ(observer.reasons.at(0), EndReason::stop);
    window_destroyed();
    EXPECT_EQ(player.reader_thread_id, 0u);
}

}  // namespace
}  // namespace corvimo::test
