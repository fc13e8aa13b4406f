/*
 * Paints the film's picture, its subtitle and short messages into one widget. Each paint works out
 * the picture's rectangle from the surface's display size, gets the image through
 * current_picture() and draws it, then lays the texts over it. Pixels come as RGB565 from the
 * display or the still preview, are widened into picture_ at the surface's size, and are stretched
 * to the window only by the painter. The rectangle of the last paint is kept, so a new picture in
 * the same place repaints nothing else.
 */
#include "shell/picture_area.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "playback/layout.h"
#include "playback/player_state.h"

namespace corvimo {

namespace {
constexpr int WHEEL_STEP = 120;  // eighths of a degree in one notch of a wheel
}  // namespace

void compose_preview(const Preview& preview, bool doubled, uint16_t* surface, int width,
                     int height) {
    std::fill(surface, surface + size_t(width) * size_t(height), uint16_t(0));
    const int w = preview.width, h = preview.height;
    // A preview with no size or too few pixels leaves the surface black, so the copy below never
    // reads past its end.
    if (w <= 0 || h <= 0 || preview.pixels.size() < size_t(w) * size_t(h)) return;
    const int scale = doubled ? 2 : 1;
    // The offset is negative when the preview is larger than the surface: 400 pixels on a width of
    // 320 give left -40, and drawing starts at source column 40.
    const int left = doubled ? 0 : int16_t((width - w) / 2);
    const int top = doubled ? 0 : int16_t((height - h) / 2);
    const int x0 = std::max(left, 0), x1 = std::min(left + scale * w, width);
    const int y0 = std::max(top, 0), y1 = std::min(top + scale * h, height);
    for (int y = y0; y < y1; ++y) {
        const uint16_t* row = preview.pixels.data() + size_t((y - top) / scale) * w;
        uint16_t* out = surface + size_t(y) * width;
        // Dividing by scale repeats columns when doubled: x 4 and 5 both read column 2.
        for (int x = x0; x < x1; ++x) out[x] = row[(x - left) / scale];
    }
}

void widen_rgb565(const uint16_t* in, uint32_t* out, size_t count) {
    // In two 16-bit halves, 0xffRR and 0xGGBB, which the compiler turns into vector code.
    for (size_t i = 0; i < count; ++i) {
        // The top bits refill the low ones, so full intensity reaches 0xff: 0x8410 becomes red
        // 0x84, green 0x82 and blue 0x84, giving 0xff848284.
        const unsigned p = in[i];
        const auto red = uint16_t(0xff00 | (p >> 8 & 0xf8) | p >> 13);
        const auto green_blue =
            uint16_t((p << 5 & 0xfc00) | (p >> 1 & 0x0300) | (p << 3 & 0xf8) | (p >> 2 & 7));
        out[i] = uint32_t(red) << 16 | green_blue;
    }
}

namespace {
// picture in image, 32-bit, image resized to it (left null when there is no memory for it, black
// when the picture lacks pixels).
void widen_picture(const SurfacePicture& picture, QImage& image) {
    const int w = picture.width, h = picture.height;
    // The buffer is kept while the size stays the same, so a playing film needs no new image for
    // each picture.
    if (image.width() != w || image.height() != h) image = QImage(w, h, QImage::Format_RGB32);
    if (image.isNull()) return;
    if (picture.pixels.size() < size_t(w) * size_t(h)) return image.fill(Qt::black);
    for (int y = 0; y < h; ++y)
        widen_rgb565(picture.pixels.data() + size_t(y) * w,
                     reinterpret_cast<uint32_t*>(image.scanLine(y)), size_t(w));
}
}  // namespace

QSizeF display_size(int width, int height, PixelAspect aspect, bool rotated) {
    // Turning the picture turns its pixels too: a 720x576 surface at 16:15 shows as 768x576, while
    // a rotated 576x720 one uses 15:16 and shows as 540x720.
    if (rotated) std::swap(aspect.width, aspect.height);
    return {double(width) * aspect.width / aspect.height, double(height)};
}

QRect fit_picture(QSizeF shown, QSize area, bool sharp) {
    if (shown.width() <= 0 || shown.height() <= 0 || area.isEmpty()) return {};
    const double fit = std::min(area.width() / shown.width(), area.height() / shown.height());
    // For 320x240 in 1000x700 fit is about 2.92: smooth gives 933x700, sharp gives 640x480 at
    // (180, 110). Below 1 no whole factor fits, so sharp shrinks as smooth does.
    const double factor = sharp && fit >= 1 ? std::floor(fit) : fit;
    const QSize size(std::max(1, int(std::lround(shown.width() * factor))),
                     std::max(1, int(std::lround(shown.height() * factor))));
    return {QPoint((area.width() - size.width()) / 2, (area.height() - size.height()) / 2), size};
}

PictureArea::PictureArea(QtDisplay& display, QtUi& ui, AreaHandlers handlers, QWidget* parent)
    : QWidget(parent), display_(display), ui_(ui), handlers_(std::move(handlers)) {
    // Qt no longer clears the background, so paintEvent() has to cover every exposed pixel itself,
    // bars included.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, moves would arrive only while a button is held.
    setMouseTracking(true);
}

QSize PictureArea::layout_surface_size() {
    if (!film_loaded()) return {MIN_SURFACE_WIDTH, MIN_SURFACE_HEIGHT};
    const Layout layout = compute_layout(player.frame_width, player.frame_height, player.opt_rotate,
                                         player.opt_double);
    return {layout.surface_width, layout.surface_height};
}

QSizeF PictureArea::shown_size() const {
    QSize surface;
    // A running playback is measured by the surface the display reports, not by a layout worked
    // out afresh from the options.
    if (display_.drawing())
        display_.picture_size(surface.rwidth(), surface.rheight());
    else
        surface = layout_surface_size();
    return display_size(surface.width(), surface.height(), film_pixel_aspect(), player.opt_rotate);
}

QSize PictureArea::sizeHint() const {
    const QSizeF shown = shown_size();
    return {int(std::lround(shown.width())), int(std::lround(shown.height()))};
}

QSize PictureArea::minimumSizeHint() const {
    return {MIN_SURFACE_WIDTH / 2, MIN_SURFACE_HEIGHT / 2};
}

void PictureArea::set_sharp(bool sharp) {
    sharp_ = sharp;
    update();
}

QRect PictureArea::surface_rect() const { return fit_picture(shown_size(), size(), sharp_); }

void PictureArea::picture_changed() {
    const QRect target = surface_rect();
    // An equal rectangle means the bars are still right; if the picture moved or changed size, its
    // old place must be painted over too.
    if (target == painted_) {
        update(target);
    } else {
        update();
    }
}

SurfacePicture PictureArea::preview_picture() const {
    SurfacePicture picture{MIN_SURFACE_WIDTH, MIN_SURFACE_HEIGHT, {}};
    const Preview preview = ui_.preview();
    if (preview.width > 0) {
        const QSize surface = layout_surface_size();
        picture.width = surface.width();
        picture.height = surface.height();
    }
    picture.pixels.assign(size_t(picture.width) * picture.height, 0);
    compose_preview(preview, player.opt_double, picture.pixels.data(), picture.width,
                    picture.height);
    return picture;
}

const QImage& PictureArea::current_picture() {
    const bool drawing = display_.read_new_picture(
        picture_number_, [this](const SurfacePicture& shown) { widen_picture(shown, picture_); });
    if (!drawing) {
        // Number 0 records that picture_ holds the preview, which is composed anew at every such
        // paint, so changed options show.
        picture_number_ = 0;
        widen_picture(preview_picture(), picture_);
    }
    return picture_;
}

QString PictureArea::subtitle() const {
    return handlers_.subtitle ? handlers_.subtitle() : QString();
}

void PictureArea::paint_subtitle(QPainter& painter, const QRect& picture, const QString& text) {
    QFont font = painter.font();
    font.setPixelSize(std::max(12, picture.height() / 16));
    // Rich text is laid out again only when something it depends on changes. The height needs no
    // check of its own, as it acts only through the font size: 480 gives 30 pixels.
    if (text != subtitle_text_ || font != subtitle_font_ || picture.width() != subtitle_width_) {
        subtitle_text_ = text;
        subtitle_font_ = font;
        subtitle_width_ = picture.width();
        subtitle_layouts_ += 1;
        subtitle_doc_.setDefaultFont(font);
        subtitle_doc_.setDefaultStyleSheet(QStringLiteral("body { color: white; }"));
        subtitle_doc_.setTextWidth(picture.width() * 0.9);
        subtitle_doc_.setHtml(QStringLiteral("<body><div align=\"center\">") + text +
                              QStringLiteral("</div></body>"));
    }
    const QSizeF size = subtitle_doc_.size();
    const QPointF at(picture.left() + (picture.width() - size.width()) / 2,
                     picture.bottom() - size.height() - picture.height() / 20.0);
    // The shift is undone afterwards, as the note is drawn with the same painter in area
    // coordinates.
    painter.save();
    painter.translate(at);
    painter.fillRect(QRectF(QPointF(0, 0), size), QColor(0, 0, 0, 160));
    subtitle_doc_.drawContents(&painter);
    painter.restore();
}

void PictureArea::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const QRect target = surface_rect();
    painted_ = target;
    // Black around the picture: above and below it, then beside it.
    const QRect bars[] = {
        {0, 0, width(), target.top()},
        {0, target.bottom() + 1, width(), height() - target.bottom() - 1},
        {0, target.top(), target.left(), target.height()},
        {target.right() + 1, target.top(), width() - target.right() - 1, target.height()},
    };
    if (target.isEmpty()) painter.fillRect(rect(), Qt::black);
    for (const QRect& bar : bars)
        if (bar.intersects(event->rect())) painter.fillRect(bar, Qt::black);
    const QImage& image = current_picture();
    if (image.isNull()) {
        painter.fillRect(target, Qt::black);
    } else if (image.size() == target.size()) {
        painter.drawImage(target.topLeft(), image);
    } else {
        painter.setRenderHint(QPainter::SmoothPixmapTransform, !sharp_);
        painter.drawImage(target, image);
    }
    // What lies over the picture stays within it, where a new picture repaints.
    painter.setClipRect(target, Qt::IntersectClip);
    const std::string status = ui_.status_text();
    if (!status.empty()) {
        painter.setPen(Qt::white);
        painter.drawText(target.adjusted(8, 8, -8, -8), Qt::AlignCenter | Qt::TextWordWrap,
                         QString::fromStdString(status));
    }
    if (const QString text = subtitle(); !text.isEmpty()) paint_subtitle(painter, target, text);
    if (const QString note = handlers_.note ? handlers_.note() : QString(); !note.isEmpty()) {
        QFont font = painter.font();
        font.setPixelSize(std::max(12, target.height() / 20));
        painter.setFont(font);
        painter.setPen(Qt::white);
        // Top right, below where the command bar lies over the picture.
        painter.drawText(target.adjusted(12, 48, -12, -12), Qt::AlignRight | Qt::AlignTop, note);
    }
}

void PictureArea::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && handlers_.tap) handlers_.tap();
    QWidget::mousePressEvent(event);
}

void PictureArea::mouseMoveEvent(QMouseEvent* event) {
    if (handlers_.moved) handlers_.moved();
    QWidget::mouseMoveEvent(event);
}

void PictureArea::wheelEvent(QWheelEvent* event) {
    wheel_rest_ += event->angleDelta().y();
    const int steps = wheel_rest_ / WHEEL_STEP;
    // The remainder keeps its sign: three turns of 50 make one step and leave 30, three of -50
    // make step -1 and leave -30.
    wheel_rest_ -= steps * WHEEL_STEP;
    if (steps != 0 && handlers_.wheel) handlers_.wheel(steps);
    event->accept();
}

}  // namespace corvimo
