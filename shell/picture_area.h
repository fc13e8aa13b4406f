#pragma once
// The window's picture area: the display surface scaled to the area in the film's display
// aspect, with the subtitle and a short note drawn over it.
#include <QWidget>
#include <cstdint>
#include <functional>

#include "playback/film_loading.h"
#include "shell/qt_display.h"
#include "shell/qt_ui.h"

namespace corvimo {

// The still preview as the window paints it onto a surface of width x height pixels (cleared to
// black first): centred, or doubled from the top-left corner with Double Size; what falls
// outside is cut off.
void compose_preview(const Preview& preview, bool doubled, uint16_t* surface, int width,
                     int height);

// The size a surface of width x height pixels shows at 1:1: its pixels given their aspect,
// turned with the picture when it is rotated: its height kept, its width scaled by the aspect.
QSizeF display_size(int width, int height, PixelAspect aspect, bool rotated);

// Where a picture of display size shown lies in an area: the largest that fits, centred. sharp:
// magnified by the largest whole factor that fits instead (the aspect kept), when one does.
QRect fit_picture(QSizeF shown, QSize area, bool sharp);

// What the area asks of the window around it.
struct AreaHandlers {
    std::function<void()> tap;             // a press of the left button
    std::function<void(int steps)> wheel;  // wheel turns, up positive
    std::function<void()> moved;           // the mouse moved over the area
    std::function<QString()> subtitle;     // the cue to show now (rich text), or empty
    std::function<QString()> note;         // a short note (the volume), or empty
};

class PictureArea final : public QWidget {
public:
    PictureArea(QtDisplay& display, QtUi& ui, AreaHandlers handlers, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // Whole-factor nearest-neighbour magnification in place of smooth scaling.
    void set_sharp(bool sharp);
    bool sharp() const { return sharp_; }
    // The surface's display size now (see display_size()).
    QSizeF shown_size() const;
    // Where the surface lies on the area.
    QRect surface_rect() const;
    // The picture the area shows now, at the surface's own size: during a playback what it drew,
    // otherwise the preview laid out on a surface of the size the playback would draw into.
    SurfacePicture picture() const;
    // The subtitle the area shows now (rich text), empty for none.
    QString subtitle() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void paint_subtitle(QPainter& painter, const QRect& picture, const QString& text) const;

    QtDisplay& display_;
    QtUi& ui_;
    AreaHandlers handlers_;
    bool sharp_ = false;
    int wheel_rest_ = 0;  // eighths of a degree not yet turned into a step
};

}  // namespace corvimo
