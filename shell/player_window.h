#pragma once
// The player's one window: the command bar with its menu and six buttons over the picture area.
#include <QMainWindow>
#include <QTimer>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "playback/player_state.h"
#include "shell/commands.h"
#include "shell/file_chooser.h"
#include "shell/keep_alive.h"
#include "shell/qt_display.h"

class QAction;
class QMenuBar;
class QMimeData;
class QToolBar;

namespace corvimo {

class PictureArea;

inline constexpr int KEEPALIVE_TIMER_ID = 10;
inline constexpr int KEEPALIVE_PERIOD_MS = 60000;

struct WindowOptions {
    std::string path;              // the command line: the film to load at start, or empty
    bool audio_available = true;   // false greys "Audio"
    std::unique_ptr<FileChooser> chooser;    // the open-file dialog when null
    std::unique_ptr<KeepAlive> keep_alive;   // the screen saver when null
    int keepalive_period_ms = KEEPALIVE_PERIOD_MS;
    std::function<void()> quit;    // asked for at the window's end (the program leaves its loop)
};

// The first local .avi file among dropped data, if any.
std::optional<QString> dropped_film(const QMimeData* data);

class PlayerWindow final : public QMainWindow, private CommandHost {
public:
    explicit PlayerWindow(WindowOptions options);
    ~PlayerWindow() override;

    // A command of the table, as the menu, a button or a shortcut sends it; false if unknown.
    bool command(int id);

    QAction* action(int command) const;
    QMenuBar* menu_bar() const { return menu_bar_; }
    QToolBar* tool_bar() const { return tool_bar_; }
    QWidget* command_bar() const { return bar_; }
    PictureArea* picture_area() const { return area_; }
    QtDisplay& display() { return display_; }
    bool keepalive_running() const { return keepalive_timer_.isActive(); }

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // Shows each picture the playback finishes.
    class ShownFrames final : public PlaybackObserver {
    public:
        explicit ShownFrames(QtDisplay& display) : display_(display) {}
        void frame_decoded(int, FrameFate fate, int) override;
        void playback_started() override {}
        void playback_ended(EndReason) override {}
        void seek_landed(int) override {}
        void fast_forward_step_taken() override {}

    private:
        QtDisplay& display_;
    };

    void check_menu_item(int command, bool checked) override;
    void grey_menu_item(int command) override;
    std::optional<std::string> choose_file() override;
    void destroy_window() override;

    void build_command_bar();
    QAction* add_command(int command, const QString& text);
    void place_command_bar();
    void repaint_soon();
    // The KeepAlive timer as the playback asks for it, from any thread.
    int start_keepalive();
    void kill_keepalive();
    void apply_keepalive();
    // The window's end: the playback and the reader stopped, the display closed, the bar gone.
    void destroy_player();

    QtDisplay display_;
    ShownFrames shown_frames_{display_};
    PictureArea* area_ = nullptr;
    QWidget* bar_ = nullptr;
    QMenuBar* menu_bar_ = nullptr;
    QToolBar* tool_bar_ = nullptr;
    std::map<int, QAction*> actions_;
    std::unique_ptr<FileChooser> chooser_;
    std::unique_ptr<KeepAlive> keep_alive_;
    std::function<void()> quit_;
    QString dialog_file_ = QStringLiteral(".avi");  // where the next dialog starts
    std::optional<QString> dropped_;                // a dropped film, opened as Open would
    std::atomic<bool> repaint_pending_{false};
    bool destroyed_ = false;

    QTimer keepalive_timer_;
    std::mutex keepalive_mutex_;
    bool keepalive_wanted_ = false;
    uint64_t keepalive_asked_ = 0, keepalive_applied_ = 0;
};

}  // namespace corvimo
