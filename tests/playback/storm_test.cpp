// Hundreds of random commands from the window's thread, some just after a frame, while the
// engine's threads run: no crash, no deadlock (the watchdog ends the test), and a consistent state
// after.
#include <random>

#include "engine_fixture.h"
#include "playback/playback_thread.h"
#include "shell/commands.h"

namespace corvimo::test {
namespace {

class StormHost final : public CommandHost {
public:
    void check_menu_item(int, bool) override {}
    void grey_menu_item(int) override {}
    std::optional<std::string> choose_file() override { return path; }
    void destroy_window() override {}
    std::optional<std::string> path;
};

using StormTest = EngineTest;

TEST_F(StormTest, RandomCommandsEndInAConsistentState) {
    Watchdog watchdog(300);
    services.pause_settle_ms = 2;
    run_clock_fast(4);
    StormHost host;
    ASSERT_TRUE(window_created(QCIF, true, host));
    const int commands[] = {CMD_PLAY,   CMD_PLAY,         CMD_PLAY,    CMD_PAUSE,
                            CMD_STOP,   CMD_FAST_FORWARD, CMD_FORWARD, CMD_BACK,
                            CMD_ROTATE, CMD_DOUBLE_SIZE,  CMD_AUDIO,   CMD_KEEPALIVE,
                            CMD_OPEN,   CMD_CLEAN_VIDEO,  CMD_EXIT + 1};
    const std::optional<std::string> paths[] = {QCIF, SMALL, SAMPLE, std::nullopt,
                                                temp_path("missing.avi")};
    std::mt19937 random(20240611);
    for (int i = 0; i < 400; ++i) {
        const int command = commands[random() % std::size(commands)];
        host.path = paths[random() % std::size(paths)];
        if (command == CMD_EXIT + 1) {
            tap();
        } else {
            handle_command(command, host);
        }
        // Every third command comes just after a frame (or the playback's end), the others at
        // once.
        if (random() % 3 == 0 && observer.started != observer.ended && !player.paused) {
            const size_t decoded = observer.decodes().size();
            const int ended = observer.ended;
            EXPECT_TRUE(wait_until([&] {
                return observer.decodes().size() != decoded || observer.ended != ended;
            })) << "command "
                << i << ": the playback has neither decoded a frame nor ended";
        }
    }
    window_destroyed();

    EXPECT_EQ(player.playback_thread_id, 0u);
    EXPECT_EQ(player.reader_thread_id, 0u);
    EXPECT_EQ(observer.started.load(), observer.ended.load());
    EXPECT_GT(observer.started.load(), 0);
    expect_queue_consistent();
}

}  // namespace
}  // namespace corvimo::test
