#pragma once
// The seek bar of the command bar: a slider over the whole film and the time, position and
// duration ("0:01:23 / 1:32:10").
#include <QSlider>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <utility>

class QLabel;

namespace corvimo {

// ms as H:MM:SS (hours as many digits as they take), rounded down to the second.
QString clock_text(int64_t ms);

// A slider that a press moves straight to the point pressed; dragging moves it on, and the
// release asks for the value it was left at.
class JumpSlider final : public QSlider {
public:
    JumpSlider(std::function<void(int)> released, QWidget* parent);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int value_at(const QPoint& point) const;
    std::function<void(int)> released_;
    bool dragging_ = false;
};

class SeekBar final : public QWidget {
public:
    // seek: the frame the user chose.
    SeekBar(std::function<void(int frame)> seek, QWidget* parent);

    // The film now: its frames and their rate (0 frames: none, the bar greyed).
    void set_film(int frames, double frames_per_second);
    // The frame on screen; the slider stays where the user holds it.
    void set_position(int frame);

    QSlider* slider() const { return slider_; }
    QString text() const;

private:
    void show_time(int frame);

    JumpSlider* slider_ = nullptr;
    QLabel* label_ = nullptr;
    int frames_ = 0;
    double rate_ = 0;
    std::pair<int64_t, int64_t> label_seconds_{-1, -1};  // the position and length shown
};

}  // namespace corvimo
