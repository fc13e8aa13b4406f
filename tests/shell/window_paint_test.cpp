// What the picture area shows: the preview centred, doubled from the corner, turned, a film
// larger than 320 x 240 whole, during a playback the frames it draws, smoothly scaled to the
// window in the film's display aspect, and full screen. The grabs are saved beside the test
// program as PNG files.
#include <QPixmap>
#include <QScreen>
#include <QTest>

#include "shell/seek_bar.h"
#include "window_fixture.h"

namespace corvimo::test {
namespace {

const std::string GRAB_DIR = CORVIMO_GRAB_DIR;
const std::string PAL = std::string(CORVIMO_TEST_DATA) + "/decoder/pal_720x576.avi";
const std::string VGA = std::string(CORVIMO_TEST_DATA) + "/realworld/rate_640x480.avi";
const std::string ANAMORPHIC = std::string(CORVIMO_TEST_DATA) + "/shell/anamorphic-720x576.avi";

// A grab of the picture area, in 32-bit pixels, with the whole window saved as name.
QImage grab(PlayerWindow& w, const std::string& name) {
    QCoreApplication::processEvents();
    w.grab().save(QString::fromStdString(GRAB_DIR + "/" + name), "PNG");
    return w.picture_area()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

QImage rgb_image(const std::vector<uint16_t>& pixels, int width, int height) {
    return QImage(reinterpret_cast<const uchar*>(pixels.data()), width, height, width * 2,
                  QImage::Format_RGB16)
        .convertToFormat(QImage::Format_RGB32);
}

// With Sharp Pixels: counts the surface pixels whose magnified square in the grab differs from
// expected (a surface of width x height pixels).
int differences(PlayerWindow& w, const QImage& grabbed, const std::vector<uint16_t>& expected,
                int width = 320, int height = 240) {
    const QRect at = w.picture_area()->surface_rect();
    EXPECT_EQ(at.width() % width, 0) << "not a whole magnification";
    const int m = std::max(1, at.width() / width);
    EXPECT_EQ(at.height(), height * m);
    const QImage want = rgb_image(expected, width, height);
    int wrong = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int dy = 0; dy < m; ++dy)
                for (int dx = 0; dx < m; ++dx)
                    wrong +=
                        grabbed.pixel(at.x() + x * m + dx, at.y() + y * m + dy) != want.pixel(x, y);
    return wrong;
}

// Smoothly scaled: the picture in the grab, scaled back to width x height, against expected:
// the mean difference per colour channel (0 to 255).
double scaled_back_difference(PlayerWindow& w, const QImage& grabbed,
                              const std::vector<uint16_t>& expected, int width, int height) {
    const QImage back = grabbed.copy(w.picture_area()->surface_rect())
                            .scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const QImage want = rgb_image(expected, width, height);
    double sum = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const QRgb a = back.pixel(x, y), b = want.pixel(x, y);
            sum += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) +
                   std::abs(qBlue(a) - qBlue(b));
        }
    return sum / (3.0 * width * height);
}

// The area as the screen shows it (what its paints left in the window's backing store) against
// a paint of the whole area now: the pixels that differ, those under the command bar left out.
int stale_pixels(PlayerWindow& w) {
    QCoreApplication::processEvents();
    const QImage screen =
        w.screen()->grabWindow(w.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    const QImage fresh = w.picture_area()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QPoint at = w.picture_area()->mapTo(&w, QPoint(0, 0));
    const QRect bar = w.command_bar()->isVisible() ? w.command_bar()->geometry() : QRect();
    EXPECT_TRUE(screen.rect().contains(QRect(at, fresh.size())));
    int stale = 0;
    for (int y = 0; y < fresh.height(); ++y)
        for (int x = 0; x < fresh.width(); ++x) {
            const QPoint p = at + QPoint(x, y);
            if (!bar.contains(p) && screen.rect().contains(p))
                stale += screen.pixel(p) != fresh.pixel(x, y);
        }
    return stale;
}

// A picture placed on a black surface of sw x sh at (left, top), each pixel scale x scale, clipped.
std::vector<uint16_t> laid(const std::vector<uint16_t>& picture, int w, int h, int left, int top,
                           int scale = 1, int sw = 320, int sh = 240) {
    std::vector<uint16_t> surface(size_t(sw) * sh, 0);
    for (int y = 0; y < h * scale; ++y)
        for (int x = 0; x < w * scale; ++x) {
            const int sx = left + x, sy = top + y;
            if (sx < 0 || sy < 0 || sx >= sw || sy >= sh) continue;
            surface[size_t(sy) * sw + sx] = picture[size_t(y / scale) * w + x / scale];
        }
    return surface;
}

class WindowPaintTest : public WindowTest {
protected:
    PlayerWindow& open_sharp(const std::string& film) {
        PlayerWindow& w = open_window(film);
        w.action(CMD_SHARP_PIXELS)->trigger();
        EXPECT_TRUE(w.picture_area()->sharp());
        return w;
    }
};

TEST(WidenRgb565Test, EveryPixelWidensAsQtWidensIt) {
    std::vector<uint16_t> all(65536);
    for (size_t i = 0; i < all.size(); ++i) all[i] = uint16_t(i);
    std::vector<uint32_t> widened(all.size());
    widen_rgb565(all.data(), widened.data(), all.size());
    const QImage qt = rgb_image(all, 256, 256);
    int wrong = 0;
    for (size_t i = 0; i < all.size(); ++i)
        wrong += widened[i] != qt.pixel(int(i % 256), int(i / 256));
    EXPECT_EQ(wrong, 0);
}

TEST_F(WindowPaintTest, ThePreviewIsFrameZeroCentredAndTheWindowOpensAtTheFilmsSize) {
    PlayerWindow& w = open_sharp(QCIF);
    ASSERT_TRUE(film_loaded());
    EXPECT_EQ(w.picture_area()->size(), QSize(320, 240)) << "the surface at 1:1";
    const auto frames = decoded_frames(QCIF, 5, 1, 176 * 144);
    ASSERT_EQ(frames.size(), 1u);
    const QImage g = grab(w, "window-preview.png");
    // Centred: ((320 - 176) / 2, (240 - 144) / 2), the rest black.
    EXPECT_EQ(differences(w, g, laid(frames[0], 176, 144, 72, 48)), 0);
    // Twice the size: magnified by 2.
    w.resize(640, 480);
    EXPECT_EQ(differences(w, grab(w, "window-preview-2x.png"), laid(frames[0], 176, 144, 72, 48)),
              0);
}

TEST_F(WindowPaintTest, DoubleSizePaintsThePreviewTwiceAsLargeFromTheCorner) {
    PlayerWindow& w = open_sharp(SMALL);  // 160 x 120: doubled, it fills 320 x 240
    press(CMD_DOUBLE_SIZE);
    ASSERT_TRUE(film_loaded());
    EXPECT_TRUE(w.action(CMD_DOUBLE_SIZE)->isChecked());
    // The preview is still decoded at the picture's own size; only painting doubles it.
    EXPECT_EQ(qt_ui().preview().width, 160);
    const auto frames = decoded_frames(SMALL, 5, 1, 160 * 120);
    ASSERT_EQ(frames.size(), 1u);
    const QImage g = grab(w, "window-double.png");
    EXPECT_EQ(differences(w, g, laid(frames[0], 160, 120, 0, 0, 2)), 0);
}

TEST_F(WindowPaintTest, RotateRebuildsThePreviewTurned) {
    PlayerWindow& w = open_sharp(QCIF);
    press(CMD_ROTATE);
    ASSERT_TRUE(film_loaded());
    EXPECT_TRUE(w.action(CMD_ROTATE)->isChecked());
    const Preview preview = qt_ui().preview();
    EXPECT_EQ(preview.width, 144);
    EXPECT_EQ(preview.height, 176);
    const auto frames = decoded_frames(QCIF, 7, 1, 176 * 144);
    ASSERT_EQ(frames.size(), 1u);
    const QImage g = grab(w, "window-rotate.png");
    EXPECT_EQ(differences(w, g, laid(frames[0], 144, 176, 88, 32)), 0);
}

TEST_F(WindowPaintTest, DuringAPlaybackTheAreaShowsADecodedFrame) {
    PlayerWindow& w = open_sharp(QCIF);
    const auto frames = decoded_frames(QCIF, 5, 2, 176 * 144);
    ASSERT_EQ(frames.size(), 2u);
    ASSERT_NE(frames[0], frames[1]);
    play();  // frames 0 and 1 are shown, then the clock stands and the picture holds
    ASSERT_TRUE(w.display().drawing());
    run_events_for(50);
    EXPECT_EQ(differences(w, grab(w, "window-playing.png"), laid(frames[1], 176, 144, 72, 48)), 0);
    EXPECT_EQ(stale_pixels(w), 0) << "the screen shows the newest picture";
    press(CMD_STOP);
    EXPECT_TRUE(playback_over());
    // After the playback the preview of frame 0 is back.
    EXPECT_FALSE(w.display().drawing());
    EXPECT_EQ(differences(w, grab(w, "window-after-stop.png"), laid(frames[0], 176, 144, 72, 48)),
              0);
}

// Films larger than 320 x 240 are shown whole, the preview and the playback alike, smoothly
// scaled: the grab scaled back matches corvimo-decode's picture.
TEST_F(WindowPaintTest, LargeFilmsAreShownWholeScaledToTheWindow) {
    struct Case {
        const std::string& film;
        int width, height;
        const char* name;
    };
    for (const Case& c :
         {Case{PAL, 720, 576, "window-pal-1280x720"}, Case{VGA, 640, 480, "window-vga-1280x720"}}) {
        SCOPED_TRACE(c.name);
        PlayerWindow& w = open_window(c.film);
        ASSERT_TRUE(film_loaded());
        EXPECT_EQ(w.picture_area()->size(), QSize(c.width, c.height)) << "opens at 1:1";
        w.resize(1280, 720);
        QCoreApplication::processEvents();
        const QRect at = w.picture_area()->surface_rect();
        EXPECT_EQ(at.height(), 720);
        EXPECT_NEAR(double(at.width()) / at.height(), double(c.width) / c.height, 0.01);
        const int pixels = c.width * c.height;
        const auto frames = decoded_frames(c.film, 5, 2, pixels);
        ASSERT_EQ(frames.size(), 2u);
        const QImage preview = grab(w, std::string(c.name) + "-preview.png");
        EXPECT_LT(scaled_back_difference(w, preview, frames[0], c.width, c.height), 4.0);
        play();
        run_events_for(50);
        const QImage playing = grab(w, std::string(c.name) + ".png");
        EXPECT_LT(scaled_back_difference(w, playing, frames[1], c.width, c.height), 4.0);
        EXPECT_EQ(stale_pixels(w), 0) << "the screen shows the newest picture";
        EXPECT_GT(scaled_back_difference(w, playing, frames[0], c.width, c.height),
                  scaled_back_difference(w, playing, frames[1], c.width, c.height));
        press(CMD_STOP);
        ASSERT_TRUE(playback_over());
        window.reset();
    }
}

TEST_F(WindowPaintTest, AnAnamorphicFilmIsShownInItsDisplayAspect) {
    PlayerWindow& w = open_window(ANAMORPHIC);
    ASSERT_TRUE(film_loaded());
    EXPECT_EQ(film_pixel_aspect(), (PixelAspect{64, 45}));
    // 720 x 576 pixels of 64:45 show as 1024 x 576, or the largest of that shape the screen
    // holds.
    EXPECT_EQ(w.picture_area()->shown_size(), QSizeF(1024, 576));
    EXPECT_EQ(w.picture_area()->size(),
              QSize(1024, 576).boundedTo(QSize(1024, 576).scaled(
                  w.screen()->availableGeometry().size(), Qt::KeepAspectRatio)));
    w.resize(1280, 800);
    QCoreApplication::processEvents();
    const QRect at = w.picture_area()->surface_rect();
    EXPECT_EQ(at, QRect(0, 40, 1280, 720)) << "16:9 across the whole width";
    const auto frames = decoded_frames(ANAMORPHIC, 5, 1, 720 * 576);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_LT(scaled_back_difference(w, grab(w, "window-16x9.png"), frames[0], 720, 576), 4.0);
    // Turned, the pixels turn with the picture: 576 x 720 pixels of 45:64.
    press(CMD_ROTATE);
    QCoreApplication::processEvents();
    const QSizeF shown = w.picture_area()->shown_size();
    EXPECT_NEAR(shown.width() / shown.height(), 576.0 * 45 / (720.0 * 64), 0.001);
}

TEST_F(WindowPaintTest, FullScreenHidesTheBarAndCursorWhilePlayingUntilTheMouseMoves) {
    idle_hide_ms = 150;
    PlayerWindow& w = open_window(PAL);
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    // Each change of the window's state is waited for, the window active again after it.
    auto key = [&](Qt::Key k) {
        w.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&w));
        QTest::keyClick(&w, k);
        EXPECT_TRUE(wait_with_events([&] { return w.isFullScreen() == w.full_screen(); }));
        w.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&w));
    };
    // The cursor rests over the picture, away from the bar (which keeps itself while under it).
    QCursor::setPos(w.mapToGlobal(QPoint(300, 300)));
    key(Qt::Key_F);
    ASSERT_TRUE(w.full_screen());
    EXPECT_TRUE(wait_with_events([&] { return w.geometry() == w.screen()->geometry(); }))
        << "the whole screen";
    EXPECT_TRUE(w.command_bar()->isVisible()) << "not playing: the bar stays";
    play();
    EXPECT_TRUE(wait_with_events([&] { return !w.command_bar()->isVisible(); }));
    EXPECT_EQ(w.picture_area()->cursor().shape(), Qt::BlankCursor);
    const auto frames = decoded_frames(PAL, 5, 2, 720 * 576);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_LT(scaled_back_difference(w, grab(w, "window-pal-fullscreen.png"), frames[1], 720, 576),
              4.0);
    QCursor::setPos(w.mapToGlobal(QPoint(320, 300)));
    QTest::mouseMove(w.picture_area(), QPoint(320, 300));
    EXPECT_TRUE(wait_with_events([&] { return w.command_bar()->isVisible(); }));
    EXPECT_NE(w.picture_area()->cursor().shape(), Qt::BlankCursor);
    EXPECT_TRUE(wait_with_events([&] { return !w.command_bar()->isVisible(); }));
    key(Qt::Key_F11);
    EXPECT_FALSE(w.full_screen());
    key(Qt::Key_F11);
    EXPECT_TRUE(w.full_screen());
    key(Qt::Key_Escape);
    EXPECT_FALSE(w.full_screen());
    EXPECT_NE(w.picture_area()->cursor().shape(), Qt::BlankCursor);
    press(CMD_STOP);
}

}  // namespace
}  // namespace corvimo::test
