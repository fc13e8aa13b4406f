#pragma once
// The player window under test: Qt's offscreen platform, a stand-in for the open-file dialog and
// for the screen saver, and helpers that wait while the window's events run.
#include "waits.h"
#include <gtest/gtest.h>

#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "audio/volume.h"
#include "playback/film_loading.h"
#include "playback/playback_thread.h"
#include "playback/player_state.h"
#include "playback/transport.h"
#include "run_program.h"
#include "shell/picture_area.h"
#include "shell/player_window.h"
#include "shell/qt_ui.h"

namespace corvimo::test {

inline const std::string SAMPLE = std::string(CORVIMO_SAMPLES) + "/corvimo-demo.avi";
inline const std::string QCIF = std::string(CORVIMO_TEST_DATA) + "/playback/qcif-40.avi";
inline const std::string SMALL = std::string(CORVIMO_TEST_DATA) + "/playback/small-20.avi";
// 400 frames of 64 x 48, every one a keyframe.
inline const std::string INTRA = std::string(CORVIMO_TEST_DATA) + "/shell/intra-400.avi";

// A file name of this test process's own in the temporary directory.
inline std::string window_temp_path(const std::string& name) {
    return ::testing::TempDir() + "corvimo-window-" + std::to_string(getpid()) + "-" + name;
}

inline QApplication& application() {
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "corvimo_window_tests";
        static char* argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    return *app;
}

// Runs the window's events until condition holds; false after timeout_ms.
template <class Condition>
bool wait_with_events(Condition condition, int timeout_ms = 20000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

inline void run_events_for(int ms) {
    wait_with_events([] { return false; }, ms);
}

// Answers the open-file dialog from a list: a path, or an empty one for Cancel.
class ScriptedChooser final : public FileChooser {
public:
    std::optional<QString> choose(QWidget*, const QString& start) override {
        starts.push_back(start);
        if (answers.empty()) return std::nullopt;
        const QString answer = answers.front();
        answers.pop_front();
        if (answer.isEmpty()) return std::nullopt;
        return answer;
    }
    std::deque<QString> answers;
    std::vector<QString> starts;
};

class CountingKeepAlive final : public KeepAlive {
public:
    explicit CountingKeepAlive(std::shared_ptr<std::atomic<int>> ticks)
        : ticks_(std::move(ticks)) {}
    void hold_off_idle() override { *ticks_ += 1; }

private:
    std::shared_ptr<std::atomic<int>> ticks_;
};

inline QMessageBox* open_box(QWidget* window) {
    for (QMessageBox* box : window->findChildren<QMessageBox*>())
        if (box->isVisible()) return box;
    return nullptr;
}

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        application();
        services.pause_settle_ms = 20;
        // The time clock stands still unless a test moves it: a playback shows frame 0 at once
        // and then holds, however slowly the machine runs.
        services.tick_source = [clock = clock] { return clock->load(); };
        // No film from an earlier test in this process.
        set_current_path("");
        load_file();
    }

    void TearDown() override {
        window.reset();
        QFile::remove(settings_file);
        volume.percent = VOLUME_FULL;
        volume.muted = false;
        player.opt_rotate = player.opt_double = player.opt_keepalive = false;
        player.opt_clean_video = player.fast_forward = player.paused = false;
        player.opt_audio = true;
        services = PlayerServices{};
    }

    PlayerWindow& open_window(const std::string& path = "", bool audio = true) {
        WindowOptions options;
        options.path = path;
        options.audio_available = audio;
        auto scripted = std::make_unique<ScriptedChooser>();
        chooser = scripted.get();
        options.chooser = std::move(scripted);
        options.keep_alive = std::make_unique<CountingKeepAlive>(keepalive_ticks);
        options.keepalive_period_ms = keepalive_period_ms;
        options.quit = [this] { quits += 1; };
        options.settings_file = settings_file;
        options.idle_hide_ms = idle_hide_ms;
        window = std::make_unique<PlayerWindow>(std::move(options));
        window->show();
        return *window;
    }

    // Presses a command's button or menu item.
    void press(int command) {
        QAction* action = window->action(command);
        ASSERT_NE(action, nullptr) << command;
        action->trigger();
    }

    // Waits for the "buffer address" box and dismisses it; its text, or empty when none came.
    std::string dismiss_box(const QString& caption = QStringLiteral("buffer address")) {
        QMessageBox* box = nullptr;
        wait_with_events([&] {
            box = open_box(window.get());
            return box != nullptr;
        });
        if (!box) return "";
        EXPECT_EQ(box->windowTitle(), caption);
        const std::string text = box->text().toStdString();
        box->button(QMessageBox::Ok)->click();
        return text;
    }

    // Play, with the box dismissed, until the playback has shown its first two frames: the
    // clock is moved on to frame 1's time, and then stands.
    void play() {
        press(CMD_PLAY);
        ASSERT_FALSE(dismiss_box().empty());
        ASSERT_TRUE(wait_with_events([] { return player.frame_counter >= 1; }));
        advance_clock(uint32_t(std::ceil(1000.0 / film_frame_rate())));
        ASSERT_TRUE(wait_with_events([] { return player.frame_counter >= 2; }));
    }

    void advance_clock(uint32_t ms) { *clock += ms; }

    // The playback has ended, its reload included.
    bool playback_over() {
        if (!wait_with_events([] { return player.playback_thread_id == 0; })) return false;
        wait_for_playback_thread();
        return film_loaded();
    }

    std::unique_ptr<PlayerWindow> window;
    ScriptedChooser* chooser = nullptr;
    std::shared_ptr<std::atomic<int>> keepalive_ticks = std::make_shared<std::atomic<int>>(0);
    int keepalive_period_ms = KEEPALIVE_PERIOD_MS;
    int idle_hide_ms = 2000;
    // The window's size is kept here, never in the user's settings.
    QString settings_file = QString::fromStdString(window_temp_path("settings.ini"));
    int quits = 0;
    std::shared_ptr<std::atomic<uint32_t>> clock = std::make_shared<std::atomic<uint32_t>>(100000);
};

// The RGB565 pictures corvimo-decode makes of a film's first frames in an output mode.
inline std::vector<std::vector<uint16_t>> decoded_frames(const std::string& film, int mode,
                                                         int frames, int pixels) {
    // Written to standard output, so tests running at once never share a file.
    const ProgramResult r =
        run_program(quoted(bin("corvimo-decode")) + " --rgb565 - --mode " + std::to_string(mode) +
                    " --frames " + std::to_string(frames) + " " + quoted(film));
    EXPECT_EQ(r.status, 0);
    const std::string& bytes = r.output;
    std::vector<std::vector<uint16_t>> result;
    const size_t frame_bytes = size_t(pixels) * 2;
    for (size_t at = 0; at + frame_bytes <= bytes.size(); at += frame_bytes) {
        std::vector<uint16_t> frame(static_cast<size_t>(pixels));
        std::memcpy(frame.data(), bytes.data() + at, frame_bytes);
        result.push_back(std::move(frame));
    }
    return result;
}

}  // namespace corvimo::test
