// The window's desktop controls: the seek bar and the time, the seeking keys, the volume keys and
// wheel, subtitles beside the film (and dropped, and malformed), the title, --help and
// --version, the size kept from one run to the next, and the buttons' states following the
// engine.
#include <QLabel>
#include <QMimeData>
#include <QTest>
#include <QUrl>
#include <filesystem>
#include <fstream>

#include "avi/avi_reader.h"
#include "shell/command_line.h"
#include "shell/seek_bar.h"
#include "window_fixture.h"

namespace corvimo::test {
namespace {

namespace fs = std::filesystem;

// A folder of this test's own, with a copy of film named name and, if given, subtitles beside it.
struct FilmFolder {
    fs::path dir;
    std::string film;
    FilmFolder(const std::string& source, const std::string& name, const std::string& srt = "") {
        dir = fs::path(window_temp_path("films"));
        fs::create_directories(dir);
        film = (dir / name).string();
        fs::copy_file(source, film, fs::copy_options::overwrite_existing);
        if (!srt.empty()) {
            fs::path beside = dir / name;
            beside.replace_extension(".srt");
            std::ofstream(beside, std::ios::binary) << srt;
        }
    }
    ~FilmFolder() {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
};

class WindowControlsTest : public WindowTest {
protected:
    void key(Qt::Key k) {
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        QTest::keyClick(window.get(), k);
    }
    // The time text for a frame of a 25 fps film of frames frames.
    static QString time_at(int frame, int frames) {
        return clock_text(int64_t(frame) * 40) + QStringLiteral(" / ") +
               clock_text(int64_t(frames) * 40);
    }
    // Lets the time clock reach display slot n of a film of 25 frames a second, and waits for
    // that picture.
    void show_frame(int n) {
        *clock = 100000 + uint32_t(40 * n + 1);
        ASSERT_TRUE(wait_with_events([&] { return window->shown_frame() >= n; })) << n;
        ASSERT_EQ(window->shown_frame(), n);
        QCoreApplication::processEvents();
    }
};

TEST_F(WindowControlsTest, TheSliderSeeksToTheKeyframeAtOrBeforeThePointAndTheTimeFollows) {
    PlayerWindow& w = open_window(SAMPLE);  // 251 frames, a keyframe every 50
    w.resize(1000, 600);
    QCoreApplication::processEvents();
    QSlider* slider = w.seek_bar()->slider();
    int released = -1;  // the value the slider was let go at
    QObject::connect(slider, &QSlider::sliderReleased, [&] { released = slider->value(); });
    EXPECT_EQ(slider->maximum(), 250);
    EXPECT_EQ(w.seek_bar()->text(), QStringLiteral("0:00:00 / 0:00:10"));
    play();
    // A click at about 70 % of the bar, then one at about 30 %, playing and then paused.
    for (const double at : {0.7, 0.3}) {
        SCOPED_TRACE(at);
        const QPoint point(int(slider->width() * at), slider->height() / 2);
        QTest::mouseClick(slider, Qt::LeftButton, {}, point);
        EXPECT_NEAR(released, 250 * at, 10);
        int keyframe = 0;
        {
            std::lock_guard guard(film_lock);
            for (int f = 0; f <= released; ++f)
                if (film->is_keyframe(f)) keyframe = f;
        }
        EXPECT_GT(keyframe, 0);
        EXPECT_LT(keyframe, released);
        EXPECT_EQ(w.shown_frame(), keyframe) << "landed on the keyframe at or before the point";
        EXPECT_EQ(player.frames_remaining, 251 - keyframe);
        EXPECT_EQ(w.seek_bar()->text(), time_at(keyframe, 251));
        EXPECT_EQ(slider->value(), keyframe);
        press(CMD_PAUSE);
    }
    press(CMD_STOP);
}

TEST_F(WindowControlsTest, KeysSeekBySecondsMinutesAndToTheStart) {
    PlayerWindow& w = open_window(INTRA);  // 400 frames at 25 a second, each a keyframe
    struct Step {
        Qt::Key key;
        int frame;
    };
    const Step steps[] = {
        {Qt::Key_Right, 250}, {Qt::Key_Left, 0},    {Qt::Key_Up, 399},
        {Qt::Key_Down, 0},    {Qt::Key_Right, 250}, {Qt::Key_Home, 0},
    };
    for (const Step& s : steps) {
        key(s.key);
        EXPECT_EQ(w.shown_frame(), s.frame) << s.key;
        EXPECT_EQ(player.frames_remaining, 400 - s.frame) << s.key;
        EXPECT_EQ(w.seek_bar()->text(), time_at(s.frame, 400)) << s.key;
    }
    // A command that loads the film again puts it back at its first frame; one that does not
    // (an Open cancelled) leaves it where it stands.
    key(Qt::Key_Right);
    ASSERT_EQ(w.shown_frame(), 250);
    chooser->answers = {};
    press(CMD_OPEN);
    EXPECT_EQ(w.shown_frame(), 250) << "Open cancelled";
    press(CMD_ROTATE);
    EXPECT_EQ(w.shown_frame(), 0) << "Rotate loads the film again";
    EXPECT_EQ(w.seek_bar()->text(), time_at(0, 400));
    press(CMD_ROTATE);
    // PgUp and PgDn are the 10 % seeks, from the reader's position.
    const int32_t before = player.frames_remaining;
    key(Qt::Key_PageUp);
    EXPECT_LT(player.frames_remaining, before - 20);
    const int32_t after = player.frames_remaining;
    key(Qt::Key_PageDown);
    EXPECT_GT(player.frames_remaining, after);
}

TEST_F(WindowControlsTest, VolumeAndMuteFromTheKeysAndTheWheel) {
    PlayerWindow& w = open_window(QCIF);
    key(Qt::Key_0);
    EXPECT_EQ(volume.percent, 100) << "never above 100 %";
    EXPECT_EQ(w.note(), QStringLiteral("Volume 100 %"));
    key(Qt::Key_9);
    key(Qt::Key_9);
    EXPECT_EQ(volume.percent, 90);
    QWheelEvent down(QPointF(50, 50), w.picture_area()->mapToGlobal(QPointF(50, 50)), {},
                     QPoint(0, -360), Qt::NoButton, {}, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(w.picture_area(), &down);
    EXPECT_EQ(volume.percent, 75) << "three notches down";
    key(Qt::Key_M);
    EXPECT_TRUE(volume.muted);
    EXPECT_EQ(w.note(), QStringLiteral("Mute"));
    key(Qt::Key_M);
    EXPECT_FALSE(volume.muted);
    EXPECT_EQ(w.note(), QStringLiteral("Volume 75 %"));
    for (int i = 0; i < 20; ++i) key(Qt::Key_9);
    EXPECT_EQ(volume.percent, 0) << "never below 0 %";
}

// Slot n of a 25 fps film shows the picture of display index n, at n * 40 ms: a cue from 200 ms
// to 400 ms is on the pictures of slots 5 to 9.
TEST_F(WindowControlsTest, ACueBesideTheFilmShowsFromItsStartToItsEnd) {
    FilmFolder folder(INTRA, "film.avi", "1\n00:00:00,200 --> 00:00:00,400\n<i>Hello</i> there\n");
    PlayerWindow& w = open_window(folder.film, false);
    play();
    for (int n = 2; n <= 12; ++n) {
        show_frame(n);
        const bool on = n >= 5 && n < 10;
        EXPECT_EQ(w.subtitle(), on ? QStringLiteral("<i>Hello</i> there") : QString()) << n;
        EXPECT_EQ(w.picture_area()->subtitle(), w.subtitle());
    }
    press(CMD_STOP);
}

// The subtitle is drawn over the scaled picture: near-white pixels in the lower part of a dark
// picture, gone when S turns the subtitles off.
TEST_F(WindowControlsTest, SubtitlesAreDrawnOverTheScaledPictureAndSTogglesThem) {
    FilmFolder folder(std::string(CORVIMO_TEST_DATA) + "/shell/anamorphic-720x576.avi", "wide.avi",
                      "00:00:00,000 --> 00:00:10,000\nWIDE <b>SCREEN</b>\n");
    PlayerWindow& w = open_window(folder.film);
    w.resize(1280, 720);
    QCoreApplication::processEvents();
    ASSERT_FALSE(w.subtitle().isEmpty());
    auto white_below = [&](const std::string& name) {
        QCoreApplication::processEvents();
        w.grab().save(QString::fromStdString(std::string(CORVIMO_GRAB_DIR) + "/" + name), "PNG");
        const QImage g = w.picture_area()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QRect at = w.picture_area()->surface_rect();
        int white = 0;
        for (int y = at.top() + at.height() * 3 / 4; y < at.bottom(); ++y)
            for (int x = at.left(); x < at.right(); ++x) {
                const QRgb p = g.pixel(x, y);
                white += qRed(p) > 240 && qGreen(p) > 240 && qBlue(p) > 240;
            }
        return white;
    };
    const int with = white_below("window-subtitles.png");
    // The cue is laid out once for its text and size, not on every paint.
    PictureArea& area = *w.picture_area();
    const uint64_t layouts = area.subtitle_layouts();
    EXPECT_GE(layouts, 1u);
    for (int i = 0; i < 3; ++i) area.grab();
    EXPECT_EQ(area.subtitle_layouts(), layouts) << "paints of the same cue";
    w.resize(960, 540);
    QCoreApplication::processEvents();
    area.grab();
    EXPECT_EQ(area.subtitle_layouts(), layouts + 1) << "a new size";
    w.resize(1280, 720);
    key(Qt::Key_S);
    EXPECT_FALSE(w.subtitles_on());
    EXPECT_TRUE(w.subtitle().isEmpty());
    const int without = white_below("window-subtitles-off.png");
    EXPECT_GT(with, without + 200) << "the cue's letters";
    key(Qt::Key_S);
    EXPECT_TRUE(w.subtitles_on());
}

TEST_F(WindowControlsTest, AMalformedSubtitleFilePlaysTheFilmWithTheCuesThatParse) {
    std::string junk = "1\n00:00:00,000 --> 00:00:xx,000\nbad time\n\n";
    for (int i = 0; i < 2000; ++i) junk += char((i * 37) & 0xFF);
    junk += "\n\n00:00:00,100 --> 00:00:00,300\nno number\n\n";
    junk += std::string("\x00\xFF\xFE", 3) + "-->\n99\n";
    FilmFolder folder(INTRA, "film.avi", junk);
    PlayerWindow& w = open_window(folder.film, false);
    play();
    show_frame(3);
    EXPECT_EQ(w.subtitle(), QStringLiteral("no number"));
    show_frame(8);
    EXPECT_TRUE(w.subtitle().isEmpty());
    EXPECT_EQ(player.playback_thread_id != 0, true) << "the film plays on";
    press(CMD_STOP);
}

TEST_F(WindowControlsTest, DroppedOrOpenedSubtitlesAreShownAndTheFilmPlaysOn) {
    FilmFolder folder(INTRA, "film.avi");
    const fs::path srt = folder.dir / "other.srt";
    std::ofstream(srt) << "00:00:00,000 --> 00:01:00,000\nDropped\n";
    PlayerWindow& w = open_window(folder.film, false);
    EXPECT_TRUE(w.subtitle().isEmpty());
    play();
    const uint32_t playback = player.playback_thread_id;
    auto* data = new QMimeData;
    data->setUrls({QUrl::fromLocalFile(QString::fromStdString(srt.string()))});
    std::unique_ptr<QMimeData> owned(data);
    QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, data, Qt::LeftButton, {});
    QCoreApplication::sendEvent(&w, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(100, 100), Qt::CopyAction, data, Qt::LeftButton, {});
    QCoreApplication::sendEvent(&w, &drop);
    EXPECT_EQ(w.subtitle(), QStringLiteral("Dropped"));
    EXPECT_EQ(player.playback_thread_id, playback) << "the same playback goes on";
    press(CMD_STOP);
    ASSERT_TRUE(playback_over());

    std::ofstream(srt) << "00:00:00,000 --> 00:01:00,000\nOpened\n";
    chooser->answers = {QString::fromStdString(srt.string())};
    press(CMD_OPEN);
    EXPECT_EQ(w.subtitle(), QStringLiteral("Opened"));
    EXPECT_EQ(current_path(), folder.film) << "the film stays";
}

// In a window, a bar the playback hides for a wide picture comes back while the mouse moves.
TEST_F(WindowControlsTest, AHiddenBarComesBackWhileTheMouseMoves) {
    idle_hide_ms = 150;
    PlayerWindow& w = open_window(SAMPLE);  // 320 pixels wide: the bar hides while playing
    QCursor::setPos(w.mapToGlobal(QPoint(200, 150)));
    play();
    ASSERT_TRUE(wait_with_events([&] { return !w.command_bar()->isVisible(); }));
    // A move Qt reports where the cursor already was (as it does when what lies under the cursor
    // changes) is no movement.
    QTest::mouseMove(w.picture_area(), w.picture_area()->mapFromGlobal(QCursor::pos()));
    run_events_for(50);
    EXPECT_FALSE(w.command_bar()->isVisible());
    QCursor::setPos(w.mapToGlobal(QPoint(210, 160)));
    QTest::mouseMove(w.picture_area(), QPoint(210, 160));
    EXPECT_TRUE(wait_with_events([&] { return w.command_bar()->isVisible(); }));
    EXPECT_NE(w.picture_area()->cursor().shape(), Qt::BlankCursor)
        << "in a window the cursor stays";
    EXPECT_TRUE(wait_with_events([&] { return !w.command_bar()->isVisible(); }));
    press(CMD_STOP);
}

TEST_F(WindowControlsTest, TheTitleNamesTheFilm) {
    PlayerWindow& w = open_window(QCIF);
    EXPECT_EQ(w.windowTitle(), QStringLiteral("qcif-40.avi \u2014 Corvimo"));
    chooser->answers = {QStringLiteral("/nonexistent/film.avi")};
    press(CMD_OPEN);
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Corvimo")) << "no film loaded";
}

TEST_F(WindowControlsTest, HelpAndVersionAnswerUnlessAFileHasThatName) {
    for (const char* arg : {"--help", "--version"}) {
        const ProgramResult r = run_program(quoted(bin("corvimo")) + " " + arg);
        EXPECT_EQ(r.status, 0) << arg;
        EXPECT_NE(r.output.find(std::string(arg) == "--help" ? "usage: corvimo" : "corvimo 0."),
                  std::string::npos)
            << r.output;
    }
    EXPECT_FALSE(command_line_answer("--help me"));
    EXPECT_FALSE(command_line_answer("film.avi"));
    // A film of that name is opened as any other.
    const fs::path dir = window_temp_path("named");
    fs::create_directories(dir);
    const fs::path before = fs::current_path();
    fs::current_path(dir);
    std::ofstream("--help") << "x";
    EXPECT_FALSE(command_line_answer("--help"));
    EXPECT_TRUE(command_line_answer("--version"));
    fs::current_path(before);
    fs::remove_all(dir);
}

TEST_F(WindowControlsTest, TheWindowKeepsItsSizeFromOneRunToTheNext) {
    open_window().resize(700, 500);
    window.reset();
    EXPECT_EQ(open_window().size(), QSize(700, 500));
}

TEST_F(WindowControlsTest, PauseShowsPressedWhilePausedAndFastForwardFollowsTheEngine) {
    PlayerWindow& w = open_window(QCIF);
    play();
    QAction* pause = w.action(CMD_PAUSE);
    EXPECT_FALSE(pause->isChecked());
    press(CMD_PAUSE);
    EXPECT_TRUE(player.paused);
    EXPECT_TRUE(pause->isChecked());
    QTest::mouseClick(w.picture_area(), Qt::LeftButton);  // a tap resumes
    EXPECT_FALSE(player.paused);
    EXPECT_TRUE(wait_with_events([&] { return !pause->isChecked(); }));
    // Fast forward to the film's end: the film is loaded again and the button comes up with the
    // engine's flag.
    QAction* ff = w.action(CMD_FAST_FORWARD);
    press(CMD_FAST_FORWARD);
    EXPECT_TRUE(ff->isChecked());
    ASSERT_TRUE(playback_over());
    EXPECT_FALSE(player.fast_forward);
    EXPECT_TRUE(wait_with_events([&] { return !ff->isChecked(); }));
    EXPECT_FALSE(pause->isChecked());
}

}  // namespace
}  // namespace corvimo::test
