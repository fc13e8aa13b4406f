#include "shell/picture_area.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

#include "playback/player_state.h"

namespace corvimo {

namespace {
constexpr int DEFAULT_MAGNIFICATION = 2;
}

void compose_preview(const Preview& preview, bool doubled, uint16_t* surface) {
    std::fill(surface, surface + DISPLAY_WIDTH * DISPLAY_HEIGHT, uint16_t(0));
    const int w = preview.width, h = preview.height;
    if (w <= 0 || h <= 0 || preview.pixels.size() < size_t(w) * size_t(h)) return;
    const int scale = doubled ? 2 : 1;
    const int left = doubled ? 0 : int16_t((DISPLAY_WIDTH - w) / 2);
    const int top = doubled ? 0 : int16_t((DISPLAY_HEIGHT - h) / 2);
    const int x0 = std::max(left, 0), x1 = std::min(left + scale * w, DISPLAY_WIDTH);
    const int y0 = std::max(top, 0), y1 = std::min(top + scale * h, DISPLAY_HEIGHT);
    for (int y = y0; y < y1; ++y) {
        const uint16_t* row = preview.pixels.data() + size_t((y - top) / scale) * w;
        for (int x = x0; x < x1; ++x) surface[y * DISPLAY_WIDTH + x] = row[(x - left) / scale];
    }
}

PictureArea::PictureArea(QtDisplay& display, QtUi& ui, std::function<void()> tap, QWidget* parent)
    : QWidget(parent), display_(display), ui_(ui), tap_(std::move(tap)) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
}

QSize PictureArea::sizeHint() const {
    return {DISPLAY_WIDTH * DEFAULT_MAGNIFICATION, DISPLAY_HEIGHT * DEFAULT_MAGNIFICATION};
}

QSize PictureArea::minimumSizeHint() const { return {DISPLAY_WIDTH, DISPLAY_HEIGHT}; }

int PictureArea::magnification() const {
    return std::max(1, std::min(width() / DISPLAY_WIDTH, height() / DISPLAY_HEIGHT));
}

QRect PictureArea::surface_rect() const {
    const int m = magnification();
    const QSize size(DISPLAY_WIDTH * m, DISPLAY_HEIGHT * m);
    return {QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size};
}

QImage PictureArea::picture() const {
    QImage image(DISPLAY_WIDTH, DISPLAY_HEIGHT, QImage::Format_RGB16);
    auto* pixels = reinterpret_cast<uint16_t*>(image.bits());
    if (display_.drawing()) {
        const Surface shown = display_.picture();
        std::copy(shown.begin(), shown.end(), pixels);
    } else {
        compose_preview(ui_.preview(), player.opt_double, pixels);
    }
    return image;
}

void PictureArea::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    const QRect target = surface_rect();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(target, picture());
    const std::string status = ui_.status_text();
    if (!status.empty()) {
        painter.setPen(Qt::white);
        painter.drawText(target.adjusted(8, 8, -8, -8), Qt::AlignCenter | Qt::TextWordWrap,
                         QString::fromStdString(status));
    }
}

void PictureArea::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && tap_) tap_();
    QWidget::mousePressEvent(event);
}

}  // namespace corvimo
