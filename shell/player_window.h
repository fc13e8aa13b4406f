#pragma once
// The player's one window: the command bar with its menu and six buttons over the picture area.
#include <QDeadlineTimer>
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
#include "shell/subtitles.h"

class QAction;
class QMenuBar;
class QMimeData;
class QToolBar;

namespace corvimo {

class PictureArea;
class SeekBar;

// The Opt menu's "Sharp Pixels", a choice of the window alone (not in the command table).
inline constexpr int CMD_SHARP_PIXELS = 40101;

inline constexpr int KEEPALIVE_TIMER_ID = 10;
inline constexpr int KEEPALIVE_PERIOD_MS = 60000;

struct WindowOptions {
    std::string path;                       // the command line: the film to load at start, or empty
    bool audio_available = true;            // false greys "Audio"
    std::unique_ptr<FileChooser> chooser;   // the open-file dialog when null
    std::unique_ptr<KeepAlive> keep_alive;  // the screen saver when null
    int keepalive_period_ms = KEEPALIVE_PERIOD_MS;
    std::function<void()> quit;  // asked for at the window's end (the program leaves its loop)
    QString settings_file;  // where the window's size is kept (an INI file); the user's when empty
    int idle_hide_ms = 2000;  // a bar brought back by the mouse (and, full screen, the cursor)
                              // hides again after this without movement
};

// The first local file with the extension (".avi", ".srt") among dropped data, if any.
std::optional<QString> dropped_file(const QMimeData* data, const QString& extension);
inline std::optional<QString> dropped_film(const QMimeData* data) {
    return dropped_file(data, QStringLiteral(".avi"));
}

// The window's title for the loaded film's path: "NAME — Corvimo", or "Corvimo" for none.
QString window_title_for(const std::string& path, bool loaded);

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
    SeekBar* seek_bar() const { return seek_bar_; }
    bool keepalive_running() const { return keepalive_timer_.isActive(); }
    bool full_screen() const { return full_screen_; }
    void set_full_screen(bool on);
    // The display index of the picture on screen, as the seek bar and the subtitles take it.
    int shown_frame() const { return shown_frame_; }
    // The cue on screen now (rich text), empty for none.
    QString subtitle() const;
    bool subtitles_on() const { return subtitles_on_; }
    // Loads the cues of a subtitle file for the film; false when it cannot be read.
    bool load_subtitles(const QString& path);
    // The short note over the picture (the volume), empty once it has gone.
    QString note() const;
    // Brings the menu's check marks, the buttons, the seek bar, the title, the subtitles and the
    // command bar up to date with the engine (also every 100 ms).
    void sync_with_engine();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // Shows each picture the playback finishes and keeps the display index of the one on screen.
    class ShownFrames final : public PlaybackObserver {
    public:
        ShownFrames(QtDisplay& display, std::atomic<int>& shown)
            : display_(display), shown_(shown) {}
        void frame_decoded(int frame, FrameFate fate, int) override;
        void playback_started() override {}
        void playback_ended(EndReason) override { shown_ = 0; }
        void seek_landed(int frame) override { shown_ = frame; }
        void fast_forward_step_taken() override {}

    private:
        QtDisplay& display_;
        std::atomic<int>& shown_;
    };

    void check_menu_item(int command, bool checked) override;
    void grey_menu_item(int command) override;
    std::optional<std::string> choose_file() override;
    void destroy_window() override;

    void build_command_bar();
    void add_keys();
    QAction* add_command(int command, const QString& text);
    // A window key: a shortcut on the window that runs work.
    void add_key(const QList<QKeySequence>& keys, std::function<void()> work);
    void seek_seconds(double seconds);
    void seek_frame(int frame, bool forward);
    void step_volume(int steps);
    void toggle_mute();
    void show_note(const QString& text);
    void mouse_moved();
    // The bar and the cursor as full screen, the playback and the mouse want them.
    void apply_bar();
    // The size that shows the film at 1:1, or the largest of its shape that fits the screen.
    QSize film_window_size() const;
    void follow_film();
    // A film whose sound no module plays: the window says so, and Audio is greyed for it.
    void note_sound_of_film();
    void place_command_bar();
    void repaint_soon();
    // The KeepAlive timer as the playback asks for it, from any thread.
    int start_keepalive();
    void kill_keepalive();
    void apply_keepalive();
    // The window's end: the playback and the reader stopped, the display closed, the bar gone.
    void destroy_player();

    QtDisplay display_;
    std::atomic<int> shown_frame_{0};
    ShownFrames shown_frames_{display_, shown_frame_};
    PictureArea* area_ = nullptr;
    QWidget* bar_ = nullptr;
    QMenuBar* menu_bar_ = nullptr;
    QToolBar* tool_bar_ = nullptr;
    SeekBar* seek_bar_ = nullptr;
    std::map<int, QAction*> actions_;
    std::unique_ptr<FileChooser> chooser_;
    std::unique_ptr<KeepAlive> keep_alive_;
    std::function<void()> quit_;
    QString dialog_file_ = QStringLiteral(".avi");  // where the next dialog starts
    std::optional<QString> dropped_;                // a dropped film, opened as Open would
    std::atomic<bool> repaint_pending_{false};
    bool destroyed_ = false;

    QString settings_file_;
    bool audio_available_ = true;  // the MPEG module loaded: Audio may be chosen
    std::string film_path_;        // the film the window last sized itself and its subtitles for
    std::optional<std::string> titled_path_;  // the film the title names ("" for none)
    std::vector<Cue> cues_;
    bool subtitles_on_ = true;
    QString note_;
    QDeadlineTimer note_deadline_;
    QTimer sync_timer_;
    bool full_screen_ = false;
    bool engine_bar_ = true;  // the command bar as the engine last asked for it
    QTimer idle_timer_;       // runs for idle_hide_ms after each mouse movement (and going
                              // full screen)
    QPoint last_cursor_;
    bool cursor_hidden_ = false;  // the blank cursor set on the window and the area

    QTimer keepalive_timer_;
    std::mutex keepalive_mutex_;
    bool keepalive_wanted_ = false;
    uint64_t keepalive_asked_ = 0, keepalive_applied_ = 0;
};

}  // namespace corvimo
