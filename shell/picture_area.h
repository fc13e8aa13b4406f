#pragma once
// The window's picture area: the display surface scaled to the area in the film's display
// aspect, with the subtitle and a short note drawn over it.
#include <QImage>
#include <QTextDocument>
#include <QWidget>
#include <cstddef>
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

// count RGB565 pixels as 32-bit 0xffRRGGBB, each channel widened by repeating its top bits (as
// Qt widens them).
void widen_rgb565(const uint16_t* in, uint32_t* out, size_t count);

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
    // Paints the picture the display has finished (the whole area when the picture has moved).
    void picture_changed();
    // The subtitle the area shows now (rich text), empty for none.
    QString subtitle() const;
    // How often the subtitle has been laid out: once for each new text, font size or width.
    uint64_t subtitle_layouts() const { return subtitle_layouts_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void paint_subtitle(QPainter& painter, const QRect& picture, const QString& text);
    // The surface of the loaded film's layout with the options as they are now (the smallest
    // surface for none).
    static QSize layout_surface_size();
    // The picture to show now, at the surface's own size: during a playback the last one it
    // finished, otherwise the preview laid out on a surface of the size the playback would draw
    // into.
    const QImage& current_picture();
    // The preview as a playback would start on it.
    SurfacePicture preview_picture() const;

    QtDisplay& display_;
    QtUi& ui_;
    AreaHandlers handlers_;
    bool sharp_ = false;
    int wheel_rest_ = 0;           // eighths of a degree not yet turned into a step
    QImage picture_;               // what current_picture() returned last, 32-bit
    uint64_t picture_number_ = 0;  // the display's picture in picture_, 0 for the preview
    QRect painted_;                // where the last paint put the picture
    // The subtitle laid out, and the text, font and width it was laid out for.
    QTextDocument subtitle_doc_;
    QString subtitle_text_;
    QFont subtitle_font_;
    int subtitle_width_ = -1;
    uint64_t subtitle_layouts_ = 0;
};

}  // namespace corvimo
