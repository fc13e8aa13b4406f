// The window as it starts: title, menu, buttons, their states and images, the command line.
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>

#include <unistd.h>

#include <cstdio>

#include "avi_writer.h"
#include "shell/button_strip.h"
#include "shell/command_line.h"
#include "window_fixture.h"

// Qt and the libraries below it are built without the sanitizers: how their own worker threads
// meet cannot be judged from here (what they keep for the process: tests/lsan.supp).
extern "C" const char* __tsan_default_suppressions() {
    return "race:libQt6Core.so\nrace:libQt6Gui.so\nrace:libQt6Widgets.so\n"
           "race:libglib-2.0.so\ncalled_from_lib:libfontconfig.so\n";
}

namespace corvimo::test {
namespace {

QStringList texts(const QList<QAction*>& actions) {
    QStringList t;
    for (QAction* a : actions) t << a->text();
    return t;
}

QImage argb(const QImage& image) { return image.convertToFormat(QImage::Format_ARGB32); }

using WindowStartupTest = WindowTest;

TEST_F(WindowStartupTest, TitleMenuItemsAndTheirStates) {
    PlayerWindow& w = open_window();
    EXPECT_EQ(w.windowTitle(), "Corvimo");
    const QList<QAction*> menus = w.menu_bar()->actions();
    ASSERT_EQ(texts(menus), (QStringList{"&File", "&Opt"}));
    EXPECT_EQ(texts(menus[0]->menu()->actions()), (QStringList{"Open", "E&xit"}));
    const QList<QAction*> opt = menus[1]->menu()->actions();
    EXPECT_EQ(texts(opt), (QStringList{"Rotate", "Audio", "KeepAlive", "&Double Size",
                                       "Clean Video", "Sharp Pixels"}));
    EXPECT_TRUE(opt[5]->isCheckable());
    EXPECT_FALSE(opt[5]->isChecked()) << "smooth scaling to begin with";

    struct Item {
        QAction* action;
        int command;
        bool checked, enabled;
    };
    const Item items[] = {
        {menus[0]->menu()->actions()[0], CMD_OPEN, false, true},
        {menus[0]->menu()->actions()[1], CMD_EXIT, false, true},
        {opt[0], CMD_ROTATE, false, true},
        {opt[1], CMD_AUDIO, true, true},
        {opt[2], CMD_KEEPALIVE, false, true},
        {opt[3], CMD_DOUBLE_SIZE, false, true},
        {opt[4], CMD_CLEAN_VIDEO, false, true},
    };
    for (const Item& item : items) {
        SCOPED_TRACE(item.action->text().toStdString());
        EXPECT_EQ(item.action->data().toInt(), item.command);
        EXPECT_EQ(item.action->isChecked(), item.checked);
        EXPECT_EQ(item.action->isEnabled(), item.enabled);
    }
}

TEST_F(WindowStartupTest, SixButtonsInOrderWithTheirImagesAndFastForwardCheckable) {
    PlayerWindow& w = open_window();
    const QList<QAction*> buttons = w.tool_bar()->actions();
    struct Expected {
        int command, image;
    };
    const Expected expected[] = {{CMD_PLAY, IMAGE_PLAY},   {CMD_STOP, IMAGE_STOP},
                                 {CMD_PAUSE, IMAGE_PAUSE}, {CMD_FAST_FORWARD, IMAGE_FAST_FORWARD},
                                 {CMD_BACK, IMAGE_BACK},   {CMD_FORWARD, IMAGE_FORWARD}};
    ASSERT_EQ(buttons.size(), 6);
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(buttons[i]->data().toInt(), expected[i].command);
        EXPECT_TRUE(buttons[i]->isEnabled());
        // Fast forward toggles; pause shows pressed while paused.
        EXPECT_EQ(buttons[i]->isCheckable(),
                  expected[i].command == CMD_FAST_FORWARD || expected[i].command == CMD_PAUSE);
        EXPECT_EQ(argb(buttons[i]->icon().pixmap(16, 16).toImage()),
                  argb(button_image(expected[i].image)));
    }
    // Each press of fast forward toggles it between down and up.
    press(CMD_FAST_FORWARD);
    EXPECT_TRUE(w.action(CMD_FAST_FORWARD)->isChecked());
    EXPECT_TRUE(player.fast_forward);
    press(CMD_FAST_FORWARD);
    EXPECT_FALSE(w.action(CMD_FAST_FORWARD)->isChecked());
}

TEST_F(WindowStartupTest, WithoutTheAudioModuleAudioIsUncheckedAndGreyed) {
    PlayerWindow& w = open_window("", false);
    EXPECT_FALSE(w.action(CMD_AUDIO)->isChecked());
    EXPECT_FALSE(w.action(CMD_AUDIO)->isEnabled());
    EXPECT_FALSE(player.opt_audio);
}

TEST_F(WindowStartupTest, TheWholeCommandLineIsThePathQuotesIncluded) {
    const char* quoted_argv[] = {"corvimo", "\"/films/a b.avi\""};
    EXPECT_EQ(command_line_path(2, quoted_argv), "\"/films/a b.avi\"");
    const char* split_argv[] = {"corvimo", "/films/a", "b.avi"};
    EXPECT_EQ(command_line_path(3, split_argv), "/films/a b.avi");
    const char* bare_argv[] = {"corvimo"};
    EXPECT_EQ(command_line_path(1, bare_argv), "");

    // The quotes are part of the name: no such file, and the picture area says so.
    const std::string path = "\"" + QCIF + "\"";
    open_window(path);
    EXPECT_EQ(current_path(), path);
    EXPECT_FALSE(film_loaded());
    EXPECT_NE(qt_ui().status_text().find(path), std::string::npos) << qt_ui().status_text();
}

TEST_F(WindowStartupTest, TheCommandLineFilmIsLoadedWithItsPreview) {
    open_window(QCIF);
    EXPECT_TRUE(film_loaded());
    EXPECT_NE(player.reader_thread_id, 0u);
    const Preview preview = qt_ui().preview();
    EXPECT_EQ(preview.width, 176);
    EXPECT_EQ(preview.height, 144);
    EXPECT_EQ(qt_ui().status_text(), "");
}

TEST_F(WindowStartupTest, AnOverlongCommandLineIsRefusedWithAMessage) {
    open_window(std::string(300, 'a') + ".avi");
    EXPECT_FALSE(film_loaded());
    EXPECT_NE(qt_ui().status_text().find("longer"), std::string::npos) << qt_ui().status_text();
}

// A film whose first frame the decoder refuses is refused like an unreadable file: the window
// stays, the picture area says why in one line, and the next film plays.
TEST_F(WindowStartupTest, AFilmTheDecoderRefusesLeavesTheWindowUpAndSaysWhy) {
    AviLayout layout;
    layout.streams.push_back(video_stream(176, 144, 2));
    layout.movi = {{"00dc", {0, 0, 1}, 0x10}, {"00dc", {0, 0, 1}}};  // a VO start code, no VOL
    const std::string path =
        testing::TempDir() + "/corvimo-refused-" + std::to_string(getpid()) + ".avi";
    ASSERT_TRUE(write_file(path, build_avi(layout).bytes));
    PlayerWindow& w = open_window(path);
    EXPECT_FALSE(film_loaded());
    EXPECT_TRUE(w.isVisible());
    const std::string why = qt_ui().status_text();
    EXPECT_NE(
        why.find("its first frame has a video object header without a video object layer header"),
        std::string::npos)
        << why;
    EXPECT_EQ(why.find('\n'), std::string::npos);
    ASSERT_TRUE(set_current_path(QCIF));
    load_file();
    EXPECT_TRUE(film_loaded());
    EXPECT_EQ(qt_ui().status_text(), "");
    std::remove(path.c_str());
}

// A film whose sound no module plays (A-law): the window says so, and Audio is greyed for it
// alone; the next film with playable sound gives Audio back.
TEST_F(WindowStartupTest, AFilmWhoseSoundCannotBePlayedSaysSoAndGreysAudio) {
    const std::string formats = std::string(CORVIMO_TEST_DATA) + "/formats/";
    PlayerWindow& w = open_window(formats + "alaw.avi");
    ASSERT_TRUE(film_loaded());
    ASSERT_TRUE(wait_with_events([&] { return !w.note().isEmpty(); }));
    EXPECT_NE(w.note().indexOf(QStringLiteral("0x0006")), -1) << w.note().toStdString();
    EXPECT_FALSE(w.action(CMD_AUDIO)->isEnabled());
    ASSERT_TRUE(set_current_path(formats + "pcm_s16_mono.avi"));
    load_file();
    EXPECT_TRUE(wait_with_events([&] { return w.action(CMD_AUDIO)->isEnabled(); }));
}

// Bitmap 103: six 16 x 16 images in 16 colours, each in the colours and shape its button needs.
TEST(ButtonStripTest, SixImagesInTheirColoursAndDirections) {
    const QImage strip = button_strip();
    ASSERT_EQ(strip.size(), QSize(96, 16));
    EXPECT_EQ(strip.colorCount(), 16);
    const QRgb expected[] = {qRgb(255, 0, 0), qRgb(0, 128, 0), qRgb(0, 0, 255),
                             qRgb(128, 0, 0), qRgb(0, 0, 128), qRgb(0, 0, 128)};
    for (int i = 0; i < BUTTON_IMAGES; ++i) {
        SCOPED_TRACE(i);
        const QImage image = button_image(i).convertToFormat(QImage::Format_ARGB32);
        int drawn = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                const QRgb p = image.pixel(x, y);
                if (qAlpha(p) == 0) continue;
                EXPECT_EQ(p, expected[i]) << x << "," << y;
                drawn += 1;
            }
        EXPECT_GT(drawn, 20);
    }
    auto column_height = [](const QImage& image, int x) {
        int n = 0;
        for (int y = 0; y < 16; ++y) n += qAlpha(image.pixel(x, y)) != 0;
        return n;
    };
    // Play points right: its base is the tall left edge.
    const QImage play = button_image(IMAGE_PLAY).convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(column_height(play, 3), 11);
    EXPECT_EQ(column_height(play, 13), 1);
    // Forward 10 % is Back 10 % mirrored.
    EXPECT_EQ(argb(button_image(IMAGE_BACK)).mirrored(true, false),
              argb(button_image(IMAGE_FORWARD)));
    // Stop is a solid square.
    const QImage stop = argb(button_image(IMAGE_STOP));
    EXPECT_EQ(column_height(stop, 3), 10);
    EXPECT_EQ(column_height(stop, 12), 10);
}

}  // namespace
}  // namespace corvimo::test
