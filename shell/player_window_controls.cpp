// The player window's desktop controls: the keys, seeking from the seek bar and the keys, the
// volume and its note, the subtitles, full screen and the command bar and cursor it hides, and
// following the engine (the film, the buttons' states, the position).
#include <QAction>
#include <QCursor>
#include <QEvent>
#include <QFile>
#include <QScreen>
#include <cmath>

#include "audio/audio_library.h"
#include "audio/volume.h"
#include "avi/avi_reader.h"
#include "playback/film_loading.h"
#include "playback/transport.h"
#include "shell/picture_area.h"
#include "shell/player_window.h"
#include "shell/seek_bar.h"

namespace corvimo {

namespace {
constexpr int NOTE_MS = 1500;

// The film's frame count and rate, 0 when none is loaded.
std::pair<int, double> film_length() {
    WindowFilmLock guard;
    if (!film_loaded() || !film) return {0, 0.0};
    return {film->frame_count.load(), film_frame_rate()};
}
}  // namespace

void PlayerWindow::add_key(const QList<QKeySequence>& keys, std::function<void()> work) {
    auto* key = new QAction(this);
    key->setShortcuts(keys);
    connect(key, &QAction::triggered, this, [work = std::move(work)] { work(); });
    addAction(key);
}

void PlayerWindow::add_keys() {
    add_key({QKeySequence(Qt::Key_F), QKeySequence(Qt::Key_F11)},
            [this] { set_full_screen(!full_screen_); });
    add_key({QKeySequence(Qt::Key_Escape)}, [this] { set_full_screen(false); });
    add_key({QKeySequence(Qt::Key_Left)}, [this] { seek_seconds(-10); });
    add_key({QKeySequence(Qt::Key_Right)}, [this] { seek_seconds(10); });
    add_key({QKeySequence(Qt::Key_Down)}, [this] { seek_seconds(-60); });
    add_key({QKeySequence(Qt::Key_Up)}, [this] { seek_seconds(60); });
    add_key({QKeySequence(Qt::Key_PageUp)}, [this] { command(CMD_FORWARD); });
    add_key({QKeySequence(Qt::Key_PageDown)}, [this] { command(CMD_BACK); });
    add_key({QKeySequence(Qt::Key_Home)}, [this] { seek_frame(0, false); });
    add_key({QKeySequence(Qt::Key_9)}, [this] { step_volume(-1); });
    add_key({QKeySequence(Qt::Key_0)}, [this] { step_volume(1); });
    add_key({QKeySequence(Qt::Key_M)}, [this] { toggle_mute(); });
    add_key({QKeySequence(Qt::Key_S)}, [this] {
        subtitles_on_ = !subtitles_on_;
        show_note(subtitles_on_ ? QStringLiteral("Subtitles on") : QStringLiteral("Subtitles off"));
    });
}

void PlayerWindow::seek_frame(int frame, bool forward) {
    if (!film_loaded()) return;
    seek_to_frame(frame, forward);
    sync_with_engine();
}

void PlayerWindow::seek_seconds(double seconds) {
    const double rate = film_frame_rate();
    if (rate <= 0) return;
    // Forward lands on the keyframe at or after the point, so that a step always moves on.
    seek_frame(shown_frame_ + int(std::lround(seconds * rate)), seconds > 0);
}

void PlayerWindow::step_volume(int steps) {
    change_volume(steps);
    volume.muted = false;
    show_note(QStringLiteral("Volume %1 %").arg(volume.percent.load()));
}

void PlayerWindow::toggle_mute() {
    volume.muted = !volume.muted;
    show_note(volume.muted ? QStringLiteral("Mute")
                           : QStringLiteral("Volume %1 %").arg(volume.percent.load()));
}

void PlayerWindow::show_note(const QString& text) {
    note_ = text;
    note_deadline_.setRemainingTime(NOTE_MS);
    area_->update();
}

QString PlayerWindow::note() const { return note_deadline_.hasExpired() ? QString() : note_; }

QString PlayerWindow::subtitle() const {
    const double rate = film_frame_rate();
    if (!subtitles_on_ || cues_.empty() || rate <= 0 || !film_loaded()) return {};
    const int64_t ms = int64_t(std::floor(shown_frame_ * 1000.0 / rate));
    return QString::fromStdString(cue_html(cue_text_at(cues_, ms)));
}

bool PlayerWindow::load_subtitles(const QString& path) {
    std::optional<std::vector<Cue>> cues = read_srt_file(QFile::encodeName(path).toStdString());
    if (!cues) return false;
    cues_ = std::move(*cues);
    subtitles_on_ = true;
    area_->update();
    return true;
}

void PlayerWindow::mouse_moved() {
    // Qt also sends moves of its own when what lies under a still cursor changes (the bar
    // showing or hiding): only a cursor that has moved counts.
    const QPoint at = QCursor::pos();
    if (at == last_cursor_) return;
    last_cursor_ = at;
    idle_timer_.start();
    apply_bar();
}

void PlayerWindow::apply_bar() {
    if (destroyed_) return;
    const bool playing = display_.drawing() && !player.paused;
    const bool moved = idle_timer_.isActive();
    // Full screen, the bar shows unless playing; in a window, as the engine lays the picture out.
    // Either way it comes back for a while when the mouse moves.
    const bool show = (full_screen_ ? !playing : engine_bar_) || moved;
    if (bar_->isVisible() != show) bar_->setVisible(show);
    const bool hide_cursor = full_screen_ && playing && !moved;
    if (hide_cursor == cursor_hidden_) return;
    cursor_hidden_ = hide_cursor;
    if (hide_cursor) {
        setCursor(Qt::BlankCursor);
        area_->setCursor(Qt::BlankCursor);
    } else {
        unsetCursor();
        area_->unsetCursor();
    }
}

void PlayerWindow::set_full_screen(bool on) {
    if (on == full_screen_) return;
    full_screen_ = on;
    if (on) {
        showFullScreen();
        idle_timer_.start();
    } else {
        showNormal();
    }
    apply_bar();
}

void PlayerWindow::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    // The window manager may take the window out of full screen itself.
    if (event->type() == QEvent::WindowStateChange && full_screen_ && !isFullScreen() &&
        !(windowState() & Qt::WindowFullScreen)) {
        full_screen_ = false;
        apply_bar();
    }
}

QSize PlayerWindow::film_window_size() const {
    QSize size = area_->sizeHint();
    if (const QScreen* s = screen()) {
        const QSize room =
            s->availableGeometry().size() - (frameGeometry().size() - geometry().size());
        if (size.width() > room.width() || size.height() > room.height())
            size = size.scaled(room, Qt::KeepAspectRatio);
    }
    return size.expandedTo(area_->minimumSizeHint());
}

void PlayerWindow::follow_film() {
    const bool loaded = film_loaded();
    const std::string path = loaded ? current_path() : std::string();
    if (path == titled_path_) return;
    titled_path_ = path;
    setWindowTitle(window_title_for(path, loaded));
    seek_bar_->setEnabled(loaded);
    // A film reloaded (after its playback, or for an option) is the same film: it keeps its
    // subtitles and the window its size.
    if (!loaded || path == film_path_) return;
    film_path_ = path;
    note_sound_of_film();
    const auto [frames, rate] = film_length();
    seek_bar_->set_film(frames, rate);
    cues_.clear();
    if (const std::optional<std::string> srt = subtitles_beside(path))
        load_subtitles(QFile::decodeName(QByteArray::fromStdString(*srt)));
    if (!full_screen_ && !isMaximized()) resize(film_window_size());
}

void PlayerWindow::note_sound_of_film() {
    uint32_t tag = 0;
    bool playable = true;
    {
        WindowFilmLock guard;
        if (film && film->audio_format_tag != 0) {
            tag = film->audio_format_tag;
            playable = library_for(*film) != nullptr;
        }
    }
    if (QAction* audio = action(CMD_AUDIO); audio && audio_available_) audio->setEnabled(playable);
    if (!playable)
        show_note(QStringLiteral("This film's sound cannot be played (format 0x%1)")
                      .arg(tag, 4, 16, QLatin1Char('0')));
}

void PlayerWindow::sync_with_engine() {
    if (destroyed_) return;
    follow_film();
    action(CMD_PAUSE)->setChecked(player.paused);
    action(CMD_FAST_FORWARD)->setChecked(player.fast_forward);
    seek_bar_->set_position(shown_frame_);
    apply_bar();
    if (!note_.isEmpty() && note_deadline_.hasExpired()) {
        note_.clear();
        area_->update();
    }
}

}  // namespace corvimo
