/*
 * Builds the player's window and joins it to the playback engine. Commands from the menu, buttons,
 * shortcuts and dropped films go through command() to handle_command(), which calls back into this
 * class as its CommandHost; the engine reaches the window through the hooks in services. Repaints
 * and KeepAlive starts are queued to the window's thread, where the widgets and timers live. The
 * constructor sets the hooks before the first film is loaded, and destroy_player() clears them
 * only after the playback has ended.
 */
#include "shell/player_window.h"

#include <QAction>
#include <QCloseEvent>
#include <QCursor>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QSettings>
#include <QThread>
#include <QToolBar>
#include <QUrl>

#include "playback/film_loading.h"
#include "shell/button_strip.h"
#include "shell/picture_area.h"
#include "shell/qt_ui.h"
#include "shell/seek_bar.h"

namespace corvimo {

namespace {
// The six buttons, left to right after the menu.
struct Button {
    int command;
    int image;
    const char* text;
    bool checkable;
};
constexpr Button BUTTONS[] = {
    {CMD_PLAY, IMAGE_PLAY, "Play", false},
    {CMD_STOP, IMAGE_STOP, "Stop", false},
    {CMD_PAUSE, IMAGE_PAUSE, "Pause", false},
    {CMD_FAST_FORWARD, IMAGE_FAST_FORWARD, "Fast forward", true},
    {CMD_BACK, IMAGE_BACK, "Back 10 %", false},
    {CMD_FORWARD, IMAGE_FORWARD, "Forward 10 %", false},
};

constexpr int SYNC_PERIOD_MS = 100;
const QString SIZE_KEY = QStringLiteral("window/size");

// The settings the window's size is kept in: the INI file given, else the user's.
std::unique_ptr<QSettings> window_settings(const QString& file) {
    // Without a file, QSettings finds its place by the organization and application names, so
    // these must be set before a window is made.
    if (file.isEmpty()) return std::make_unique<QSettings>();
    return std::make_unique<QSettings>(file, QSettings::IniFormat);
}

bool has_extension(const QString& path, const QString& extension) {
    return path.endsWith(extension, Qt::CaseInsensitive);
}
}  // namespace

std::optional<QString> dropped_file(const QMimeData* data, const QString& extension) {
    if (!data || !data->hasUrls()) return std::nullopt;
    // The first match wins and case is ignored: of a web link, notes.txt and film.AVI, a search
    // for ".avi" returns film.AVI.
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile()) continue;
        const QString path = url.toLocalFile();
        if (has_extension(path, extension)) return path;
    }
    return std::nullopt;
}

QString window_title_for(const std::string& path, bool loaded) {
    if (!loaded || path.empty()) return QStringLiteral("Corvimo");
    // path holds file-system bytes, so decodeName() undoes the encodeName() of choose_file();
    // /films/a.avi puts a.avi before the dash.
    return QFileInfo(QFile::decodeName(QByteArray::fromStdString(path))).fileName() +
           QStringLiteral(" \u2014 Corvimo");
}

void PlayerWindow::ShownFrames::frame_decoded(int frame, FrameFate fate, int) {
    if (fate != FrameFate::shown && fate != FrameFate::fast_forward_shown) return;
    // Stored before the display is told, so whatever frame_finished() sets off can already read
    // the new number. Frames that were not shown leave it alone.
    shown_ = frame;
    display_.frame_finished();
}

PlayerWindow::PlayerWindow(WindowOptions options)
    : chooser_(std::move(options.chooser)), keep_alive_(std::move(options.keep_alive)),
      quit_(std::move(options.quit)), settings_file_(std::move(options.settings_file)),
      audio_available_(options.audio_available) {
    if (!chooser_) chooser_ = std::make_unique<DialogFileChooser>();
    if (!keep_alive_) keep_alive_ = std::make_unique<ScreenSaverKeepAlive>();
    setWindowTitle(QStringLiteral("Corvimo"));
    setWindowIcon(QIcon::fromTheme(QStringLiteral("corvimo"), button_icon(IMAGE_PLAY)));
    setAcceptDrops(true);

    AreaHandlers handlers;
    handlers.tap = [] { tap(); };
    handlers.wheel = [this](int steps) { step_volume(steps); };
    handlers.moved = [this] { mouse_moved(); };
    handlers.subtitle = [this] { return subtitle(); };
    handlers.note = [this] { return note(); };
    area_ = new PictureArea(display_, qt_ui(), std::move(handlers), this);
    setCentralWidget(area_);
    build_command_bar();
    add_keys();
    area_->setFocus();
    setMouseTracking(true);

    last_cursor_ = QCursor::pos();
    idle_timer_.setSingleShot(true);
    idle_timer_.setInterval(options.idle_hide_ms);
    connect(&idle_timer_, &QTimer::timeout, this, [this] {
        // The bar stays while the cursor rests on it.
        if (bar_->isVisible() && bar_->rect().contains(bar_->mapFromGlobal(QCursor::pos())))
            idle_timer_.start();
        apply_bar();
    });
    sync_timer_.setInterval(SYNC_PERIOD_MS);
    connect(&sync_timer_, &QTimer::timeout, this, [this] { sync_with_engine(); });

    keepalive_timer_.setInterval(options.keepalive_period_ms);
    connect(&keepalive_timer_, &QTimer::timeout, this, [this] { keep_alive_->hold_off_idle(); });

    display_.set_changed_handler([this] { repaint_soon(); });
    display_.set_start_picture([](uint16_t* surface, int width, int height) {
        compose_preview(qt_ui().preview(), player.opt_double, surface, width, height);
    });
    qt_ui().attach({this,
                    [this](bool show) {
                        engine_bar_ = show;
                        apply_bar();
                    },
                    [this] { area_->update(); }});
    services.ui = &qt_ui();
    services.display = &display_;
    services.observer = &shown_frames_;
    services.start_keepalive_timer = [this] { return start_keepalive(); };
    services.kill_keepalive_timer = [this](int) { kill_keepalive(); };

    // Comes after the actions and services are in place: missing audio greys an action, and a path
    // that is too long is reported through services.ui.
    window_created(options.path, options.audio_available, *this);
    display_.open();
    const QSize remembered = window_settings(settings_file_)->value(SIZE_KEY).toSize();
    // With nothing saved, toSize() gives an invalid size and the window starts at twice the
    // smallest surface.
    resize(remembered.isValid() ? remembered
                                : QSize(2 * MIN_SURFACE_WIDTH, 2 * MIN_SURFACE_HEIGHT));
    sync_with_engine();
    sync_timer_.start();
}

PlayerWindow::~PlayerWindow() { destroy_player(); }

bool PlayerWindow::command(int id) {
    // The load counter tells whether this command really reloaded: Open may be cancelled, and
    // Rotate without a film loads nothing.
    const uint64_t loads = film_loads();
    const bool known = handle_command(id, *this);
    if (film_loads() != loads) shown_frame_ = 0;  // a reload puts the film back at its first frame
    // Exit closes the window inside handle_command(), so the player may be gone by now and must
    // not be synced.
    if (known && !destroyed_) sync_with_engine();
    return known;
}

QAction* PlayerWindow::action(int command) const {
    const auto found = actions_.find(command);
    return found == actions_.end() ? nullptr : found->second;
}

QAction* PlayerWindow::add_command(int command, const QString& text) {
    auto* action = new QAction(text, this);
    action->setData(command);
    // triggered comes from the user and not from setChecked(), so check_menu_item() can set a mark
    // without running the command again.
    connect(action, &QAction::triggered, this, [this, command] { this->command(command); });
    actions_[command] = action;
    // Also on the window itself, so that the shortcuts work while the command bar is hidden.
    addAction(action);
    return action;
}

void PlayerWindow::build_command_bar() {
    bar_ = new QWidget(this);
    bar_->setAutoFillBackground(true);
    auto* layout = new QHBoxLayout(bar_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    menu_bar_ = new QMenuBar(bar_);
    // Keeps the menu inside bar_, also on platforms that would move it to the system's menu bar,
    // so it hides with the bar.
    menu_bar_->setNativeMenuBar(false);
    QMenu* file = menu_bar_->addMenu(QStringLiteral("&File"));
    file->addAction(add_command(CMD_OPEN, QStringLiteral("Open")));
    file->addAction(add_command(CMD_EXIT, QStringLiteral("E&xit")));
    QMenu* opt = menu_bar_->addMenu(QStringLiteral("&Opt"));
    const std::pair<int, const char*> options[] = {
        {CMD_ROTATE, "Rotate"},           {CMD_AUDIO, "Audio"},
        {CMD_KEEPALIVE, "KeepAlive"},     {CMD_DOUBLE_SIZE, "&Double Size"},
        {CMD_CLEAN_VIDEO, "Clean Video"},
    };
    for (const auto& [id, text] : options) {
        QAction* item = add_command(id, QString::fromLatin1(text));
        item->setCheckable(true);
        opt->addAction(item);
    }
    action(CMD_ROTATE)->setChecked(player.opt_rotate);
    action(CMD_AUDIO)->setChecked(player.opt_audio);
    action(CMD_KEEPALIVE)->setChecked(player.opt_keepalive);
    action(CMD_DOUBLE_SIZE)->setChecked(player.opt_double);
    action(CMD_CLEAN_VIDEO)->setChecked(player.opt_clean_video);
    // Whole-factor nearest-neighbour magnification in place of smooth scaling.
    QAction* sharp = opt->addAction(QStringLiteral("Sharp Pixels"));
    // Sharp Pixels changes only how area_ scales, so it goes past command() and handle_command().
    sharp->setCheckable(true);
    connect(sharp, &QAction::toggled, this, [this](bool on) { area_->set_sharp(on); });
    actions_[CMD_SHARP_PIXELS] = sharp;
    layout->addWidget(menu_bar_);

    tool_bar_ = new QToolBar(bar_);
    tool_bar_->setIconSize(QSize(BUTTON_IMAGE_SIZE, BUTTON_IMAGE_SIZE));
    for (const Button& b : BUTTONS) {
        QAction* button = add_command(b.command, QString::fromLatin1(b.text));
        button->setIcon(button_icon(b.image));
        button->setCheckable(b.checkable);
        tool_bar_->addAction(button);
        // Buttons take no focus, so clicking one leaves the keyboard with the picture area.
        tool_bar_->widgetForAction(button)->setFocusPolicy(Qt::NoFocus);
    }
    layout->addWidget(tool_bar_);
    seek_bar_ = new SeekBar([this](int frame) { seek_frame(frame, false); }, bar_);
    layout->addWidget(seek_bar_, 1);

    action(CMD_OPEN)->setShortcut(QKeySequence::Open);
    action(CMD_EXIT)->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    action(CMD_PAUSE)->setShortcut(QKeySequence(Qt::Key_Space));
    // The pause button shows pressed while the film is paused.
    action(CMD_PAUSE)->setCheckable(true);
    place_command_bar();
}

void PlayerWindow::place_command_bar() {
    // The bar lies over the top of the picture area, so hiding it never moves the picture.
    bar_->setGeometry(0, 0, width(), bar_->sizeHint().height());
    bar_->raise();
}

void PlayerWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    place_command_bar();
}

void PlayerWindow::repaint_soon() {
    // Pictures finished before the window gets to run share one repaint: the first call posts it,
    // the others find true and return.
    if (repaint_pending_.exchange(true)) return;
    QMetaObject::invokeMethod(
        area_,
        [this] {
            // Cleared before painting, so a picture finished from here on posts a repaint of its
            // own. Cleared afterwards, the flag could swallow the last picture.
            repaint_pending_ = false;
            area_->picture_changed();
        },
        Qt::QueuedConnection);
}

void PlayerWindow::check_menu_item(int command, bool checked) {
    if (QAction* item = action(command)) item->setChecked(checked);
}

void PlayerWindow::grey_menu_item(int command) {
    if (QAction* item = action(command)) item->setEnabled(false);
}

std::optional<std::string> PlayerWindow::choose_file() {
    // A dropped file is used once in place of the dialog; exchange() empties dropped_, so the next
    // Open asks again.
    std::optional<QString> path = std::exchange(dropped_, std::nullopt);
    if (!path) path = chooser_->choose(this, dialog_file_);
    if (!path) return std::nullopt;
    dialog_file_ = *path;
    // A subtitle file chosen is shown with the film; no film is opened.
    if (has_extension(*path, QStringLiteral(".srt"))) {
        load_subtitles(*path);
        return std::nullopt;
    }
    return QFile::encodeName(*path).toStdString();
}

void PlayerWindow::destroy_window() { close(); }

void PlayerWindow::closeEvent(QCloseEvent* event) {
    destroy_player();
    event->accept();
}

void PlayerWindow::dragEnterEvent(QDragEnterEvent* event) {
    if (dropped_film(event->mimeData()) || dropped_file(event->mimeData(), QStringLiteral(".srt")))
        event->acceptProposedAction();
}

void PlayerWindow::dropEvent(QDropEvent* event) {
    const std::optional<QString> path = dropped_film(event->mimeData());
    if (!path) {
        // Subtitles dropped alone are shown with the film, which plays on.
        const std::optional<QString> srt = dropped_file(event->mimeData(), QStringLiteral(".srt"));
        if (srt && load_subtitles(*srt)) event->acceptProposedAction();
        return;
    }
    event->acceptProposedAction();
    // A dropped film runs as an Open command, so it stops and waits for a playback just as the
    // menu does; choose_file() picks the path up from dropped_.
    dropped_ = path;
    command(CMD_OPEN);
    dropped_.reset();
}

// A QTimer can only be started from its own thread, so the wish is recorded under the lock and a
// queued call carries it out, whichever thread asks.
int PlayerWindow::start_keepalive() {
    {
        std::lock_guard lock(keepalive_mutex_);
        keepalive_wanted_ = true;
        keepalive_asked_ += 1;
    }
    QMetaObject::invokeMethod(
        this, [this] { apply_keepalive(); }, Qt::QueuedConnection);
    return KEEPALIVE_TIMER_ID;
}

void PlayerWindow::kill_keepalive() {
    {
        std::lock_guard lock(keepalive_mutex_);
        keepalive_wanted_ = false;
        keepalive_asked_ += 1;
    }
    // On the window's thread the timer is stopped at once, since during shutdown a queued call
    // might not run any more.
    if (QThread::currentThread() == thread()) {
        apply_keepalive();
    } else {
        QMetaObject::invokeMethod(
            this, [this] { apply_keepalive(); }, Qt::QueuedConnection);
    }
}

void PlayerWindow::apply_keepalive() {
    bool wanted;
    {
        std::lock_guard lock(keepalive_mutex_);
        // The counters drop outdated calls. Say a start raises asked from 4 to 5 and queues a
        // call, then a kill on the window's thread raises it to 6 and applies it at once: the
        // queued call finds 6 equal to 6 and leaves the timer stopped. A call that does act
        // follows the latest wish, not the one that posted it.
        if (keepalive_applied_ == keepalive_asked_) return;
        keepalive_applied_ = keepalive_asked_;
        wanted = keepalive_wanted_;
    }
    if (wanted) {
        keepalive_timer_.start();
    } else {
        keepalive_timer_.stop();
    }
}

void PlayerWindow::destroy_player() {
    if (destroyed_) return;
    // Set first, so a second call, as from the destructor after closeEvent(), returns above and
    // does not shut down twice.
    destroyed_ = true;
    sync_timer_.stop();
    idle_timer_.stop();
    // When full screen or maximized, normalGeometry() holds the size to return to; saving size()
    // would make the next window start as large as the screen.
    const QSize kept = full_screen_ || isMaximized() ? normalGeometry().size() : size();
    if (kept.isValid()) window_settings(settings_file_)->setValue(SIZE_KEY, kept);
    // Stops a playback and waits for it, waits for the reader and kills the KeepAlive timer.
    window_destroyed();
    display_.close();
    bar_->hide();
    keepalive_timer_.stop();
    // The callbacks given to qt_ui() and display_ capture this window, so they are dropped before
    // it goes.
    qt_ui().detach();
    display_.set_changed_handler({});
    display_.set_start_picture({});
    services.ui = nullptr;
    services.display = nullptr;
    services.observer = nullptr;
    services.start_keepalive_timer = {};
    services.kill_keepalive_timer = {};
    // Runs last, when the playback has ended and the hooks are cleared.
    if (quit_) quit_();
}

}  // namespace corvimo
