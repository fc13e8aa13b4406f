#include "shell/button_strip.h"

#include <algorithm>

namespace corvimo {

namespace {
// The 16 colours: transparent, then the usual 4-bit palette without its black-on-white duplicates.
enum Colour : uint8_t {
    TRANSPARENT,
    BLACK,
    MAROON,
    GREEN,
    OLIVE,
    NAVY,
    PURPLE,
    TEAL,
    SILVER,
    GREY,
    RED,
    LIME,
    YELLOW,
    BLUE,
    FUCHSIA,
    WHITE,
};

QList<QRgb> colour_table() {
    return {qRgba(0, 0, 0, 0),   qRgb(0, 0, 0),       qRgb(128, 0, 0),   qRgb(0, 128, 0),
            qRgb(128, 128, 0),   qRgb(0, 0, 128),     qRgb(128, 0, 128), qRgb(0, 128, 128),
            qRgb(192, 192, 192), qRgb(128, 128, 128), qRgb(255, 0, 0),   qRgb(0, 255, 0),
            qRgb(255, 255, 0),   qRgb(0, 0, 255),     qRgb(255, 0, 255), qRgb(255, 255, 255)};
}

class Painter {
public:
    Painter(QImage& strip, int image) : strip_(strip), left_(image * BUTTON_IMAGE_SIZE) {}

    void rect(int x, int y, int w, int h, Colour c) {
        for (int row = y; row < y + h; ++row)
            for (int col = x; col < x + w; ++col) strip_.setPixel(left_ + col, row, c);
    }
    // A triangle with its base on column x, rows y to y + h - 1, pointing right; each row
    // reaches grow columns further than the one before, up to the middle row.
    void right(int x, int y, int h, int grow, Colour c) {
        for (int r = 0; r < h; ++r) rect(x, y + r, grow * std::min(r, h - 1 - r) + 1, 1, c);
    }
    // The same pointing left, its base on column x.
    void left(int x, int y, int h, int grow, Colour c) {
        for (int r = 0; r < h; ++r) {
            const int w = grow * std::min(r, h - 1 - r) + 1;
            rect(x - w + 1, y + r, w, 1, c);
        }
    }

private:
    QImage& strip_;
    int left_;
};
}  // namespace

QImage button_strip() {
    QImage strip(BUTTON_IMAGE_SIZE * BUTTON_IMAGES, BUTTON_IMAGE_SIZE, QImage::Format_Indexed8);
    strip.setColorTable(colour_table());
    strip.fill(TRANSPARENT);

    Painter(strip, IMAGE_STOP).rect(3, 3, 10, 10, RED);
    Painter(strip, IMAGE_PLAY).right(3, 2, 11, 2, GREEN);
    Painter pause(strip, IMAGE_PAUSE);
    pause.rect(4, 3, 3, 10, BLUE);
    pause.rect(9, 3, 3, 10, BLUE);
    Painter fast(strip, IMAGE_FAST_FORWARD);
    fast.right(2, 3, 9, 1, MAROON);
    fast.right(8, 3, 9, 1, MAROON);
    Painter back(strip, IMAGE_BACK);
    back.rect(2, 3, 2, 9, NAVY);
    back.left(8, 3, 9, 1, NAVY);
    back.left(13, 3, 9, 1, NAVY);
    Painter forward(strip, IMAGE_FORWARD);
    forward.right(2, 3, 9, 1, NAVY);
    forward.right(7, 3, 9, 1, NAVY);
    forward.rect(12, 3, 2, 9, NAVY);
    return strip;
}

QImage button_image(int image) {
    return button_strip().copy(image * BUTTON_IMAGE_SIZE, 0, BUTTON_IMAGE_SIZE, BUTTON_IMAGE_SIZE);
}

QIcon button_icon(int image) { return QIcon(QPixmap::fromImage(button_image(image))); }

}  // namespace corvimo
