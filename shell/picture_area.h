#pragma once
// The window's picture area: the 320 x 240 display surface, magnified.
#include <QWidget>
#include <cstdint>
#include <functional>

#include "shell/qt_display.h"
#include "shell/qt_ui.h"

namespace corvimo {

// The still preview as the window paints it onto the surface (cleared to black first): centred,
// or doubled from the top-left corner with Double Size; what falls outside is cut off.
void compose_preview(const Preview& preview, bool doubled, uint16_t* surface);

class PictureArea final : public QWidget {
public:
    // tap: a press of the left button anywhere on the area.
    PictureArea(QtDisplay& display, QtUi& ui, std::function<void()> tap, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // The largest whole magnification of the surface that fits, at least 1.
    int magnification() const;
    // Where the surface lies on the area: magnified, centred.
    QRect surface_rect() const;
    // The picture the area shows now, at the surface's own size: during a playback what it drew,
    // otherwise the preview.
    QImage picture() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QtDisplay& display_;
    QtUi& ui_;
    std::function<void()> tap_;
};

}  // namespace corvimo
