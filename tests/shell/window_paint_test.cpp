// What the picture area shows: the preview centred, doubled from the corner, turned, and during
// a playback the frames it draws. The grabs are saved beside the test program as PNG files.
#include <QPixmap>

#include "window_fixture.h"

namespace corvimo::test {
namespace {

const std::string kGrabDir = CORVIMO_GRAB_DIR;

// A grab of the picture area, in 32-bit pixels, with the whole window saved as name.
QImage grab(PlayerWindow& w, const std::string& name) {
    QCoreApplication::processEvents();
    w.grab().save(QString::fromStdString(kGrabDir + "/" + name), "PNG");
    return w.picture_area()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// A 320 x 240 surface as the area shows it, magnified and placed where the area puts it.
QRgb rgb(uint16_t pixel) {
    QImage one(1, 1, QImage::Format_RGB16);
    *reinterpret_cast<uint16_t*>(one.bits()) = pixel;
    return one.convertToFormat(QImage::Format_RGB32).pixel(0, 0);
}

// Counts the surface pixels whose magnified square in the grab differs from expected.
int differences(PlayerWindow& w, const QImage& grabbed, const std::vector<uint16_t>& expected) {
    const QRect at = w.picture_area()->surface_rect();
    const int m = w.picture_area()->magnification();
    int wrong = 0;
    for (int y = 0; y < DISPLAY_HEIGHT; ++y)
        for (int x = 0; x < DISPLAY_WIDTH; ++x) {
            const QRgb want = rgb(expected[size_t(y) * DISPLAY_WIDTH + x]);
            for (int dy = 0; dy < m; ++dy)
                for (int dx = 0; dx < m; ++dx)
                    wrong += grabbed.pixel(at.x() + x * m + dx, at.y() + y * m + dy) != want;
        }
    return wrong;
}

// A picture placed on a black surface at (left, top), each pixel scale x scale, clipped.
std::vector<uint16_t> laid(const std::vector<uint16_t>& picture, int w, int h, int left, int top,
                           int scale = 1) {
    std::vector<uint16_t> surface(size_t(DISPLAY_WIDTH) * DISPLAY_HEIGHT, 0);
    for (int y = 0; y < h * scale; ++y)
        for (int x = 0; x < w * scale; ++x) {
            const int sx = left + x, sy = top + y;
            if (sx < 0 || sy < 0 || sx >= DISPLAY_WIDTH || sy >= DISPLAY_HEIGHT) continue;
            surface[size_t(sy) * DISPLAY_WIDTH + sx] = picture[size_t(y / scale) * w + x / scale];
        }
    return surface;
}

using WindowPaintTest = WindowTest;

TEST_F(WindowPaintTest, ThePreviewIsFrameZeroCentred) {
    PlayerWindow& w = open_window(kQcif);
    ASSERT_TRUE(film_loaded());
    EXPECT_EQ(w.picture_area()->magnification(), 2);
    const auto frames = decoded_frames(kQcif, 5, 1, 176 * 144);
    ASSERT_EQ(frames.size(), 1u);
    const QImage g = grab(w, "window-preview.png");
    // Centred: ((320 - 176) / 2, (240 - 144) / 2), the rest black.
    EXPECT_EQ(differences(w, g, laid(frames[0], 176, 144, 72, 48)), 0);
}

TEST_F(WindowPaintTest, DoubleSizePaintsThePreviewTwiceAsLargeFromTheCorner) {
    PlayerWindow& w = open_window(kQcif);
    press(CMD_DOUBLE_SIZE);
    ASSERT_TRUE(film_loaded());
    EXPECT_TRUE(w.action(CMD_DOUBLE_SIZE)->isChecked());
    // The preview is still decoded at the picture's own size; only painting doubles it.
    EXPECT_EQ(qt_ui().preview().width, 176);
    const auto frames = decoded_frames(kQcif, 5, 1, 176 * 144);
    ASSERT_EQ(frames.size(), 1u);
    const QImage g = grab(w, "window-double.png");
    EXPECT_EQ(differences(w, g, laid(frames[0], 176, 144, 0, 0, 2)), 0);
}

TEST_F(WindowPaintTest, RotateRebuildsThePreviewTurned) {
    PlayerWindow& w = open_window(kQcif);
    press(CMD_ROTATE);
    ASSERT_TRUE(film_loaded());
    EXPECT_TRUE(w.action(CMD_ROTATE)->isChecked());
    const Preview preview = qt_ui().preview();
    EXPECT_EQ(preview.width, 144);
    EXPECT_EQ(preview.height, 176);
    const auto frames = decoded_frames(kQcif, 7, 1, 176 * 144);
    ASSERT_EQ(frames.size(), 1u);
    const QImage g = grab(w, "window-rotate.png");
    EXPECT_EQ(differences(w, g, laid(frames[0], 144, 176, 88, 32)), 0);
}

TEST_F(WindowPaintTest, APreviewLargerThanTheSurfaceIsCutOffAroundItsCentre) {
    PlayerWindow& w = open_window(std::string(CORVIMO_TEST_DATA) + "/decoder/pal_720x576.avi");
    ASSERT_TRUE(film_loaded());
    Preview preview = qt_ui().preview();
    ASSERT_EQ(preview.width, 720);
    const QImage g = grab(w, "window-large.png");
    EXPECT_EQ(differences(w, g, laid(preview.pixels, 720, 576, -200, -168)), 0);
}

TEST_F(WindowPaintTest, DuringAPlaybackTheAreaShowsADecodedFrame) {
    PlayerWindow& w = open_window(kQcif);
    const auto frames = decoded_frames(kQcif, 5, 2, 176 * 144);
    ASSERT_EQ(frames.size(), 2u);
    ASSERT_NE(frames[0], frames[1]);
    play();  // frames 0 and 1 are shown, then the clock stands and the picture holds
    ASSERT_TRUE(w.display().drawing());
    run_events_for(50);
    EXPECT_EQ(differences(w, grab(w, "window-playing.png"), laid(frames[1], 176, 144, 72, 48)), 0);
    press(CMD_STOP);
    EXPECT_TRUE(playback_over());
    // After the playback the preview of frame 0 is back.
    EXPECT_FALSE(w.display().drawing());
    EXPECT_EQ(differences(w, grab(w, "window-after-stop.png"), laid(frames[0], 176, 144, 72, 48)), 0);
}

}  // namespace
}  // namespace corvimo::test
