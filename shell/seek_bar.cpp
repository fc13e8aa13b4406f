/*
 * Shows the film position as a slider with a clock label and turns mouse input into seeks. While
 * the left button is held only the slider and the label move; its release calls the seek function
 * once with the chosen frame. Slider values are frame indexes, and positions reported from outside
 * are ignored during a drag so they cannot pull the handle away.
 */
#include "shell/seek_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionSlider>
#include <algorithm>
#include <cmath>

namespace corvimo {

// For example, 3,725,000 ms is 3725 s and gives 1:02:05; negative times give 0:00:00.
QString clock_text(int64_t ms) {
    const int64_t seconds = std::max<int64_t>(ms, 0) / 1000;
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600)
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

JumpSlider::JumpSlider(std::function<void(int)> released, QWidget* parent)
    : QSlider(Qt::Horizontal, parent), released_(std::move(released)) {
    setFocusPolicy(Qt::NoFocus);
}

// Centres the handle on the point. With a groove 210 wide starting at 0 and a handle of 10, span
// is 200 and x = 105 gives 100, the middle of the range. span is at least 1, which keeps the clamp
// bounds in order.
int JumpSlider::value_at(const QPoint& point) const {
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect groove =
        style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
    const QRect handle =
        style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    const int span = std::max(1, groove.width() - handle.width());
    const int at = point.x() - groove.x() - handle.width() / 2;
    return QStyle::sliderValueFromPosition(minimum(), maximum(), std::clamp(at, 0, span), span);
}

void JumpSlider::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !isEnabled()) return QSlider::mousePressEvent(event);
    dragging_ = true;
    // Marked down before the value changes, so that the label follows from the first press.
    setSliderDown(true);
    setValue(value_at(event->position().toPoint()));
    event->accept();
}

void JumpSlider::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging_) return QSlider::mouseMoveEvent(event);
    setValue(value_at(event->position().toPoint()));
    event->accept();
}

void JumpSlider::mouseReleaseEvent(QMouseEvent* event) {
    if (!dragging_ || event->button() != Qt::LeftButton) return QSlider::mouseReleaseEvent(event);
    dragging_ = false;
    setValue(value_at(event->position().toPoint()));
    // Let go before the callback runs: set_position() ignores calls while the slider is down, so
    // one made during the seek would be lost.
    setSliderDown(false);
    event->accept();
    if (released_) released_(value());
}

SeekBar::SeekBar(std::function<void(int frame)> seek, QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 0, 6, 0);
    slider_ = new JumpSlider(std::move(seek), this);
    slider_->setMinimumWidth(80);
    label_ = new QLabel(this);
    layout->addWidget(slider_, 1);
    layout->addWidget(label_);
    connect(slider_, &QSlider::valueChanged, this, [this](int frame) {
        if (slider_->isSliderDown()) show_time(frame);
    });
    set_film(0, 0);
}

void SeekBar::set_film(int frames, double frames_per_second) {
    frames_ = std::max(frames, 0);
    rate_ = frames_per_second > 0 ? frames_per_second : 0;
    slider_->setRange(0, std::max(frames_ - 1, 0));
    slider_->setEnabled(frames_ > 0 && rate_ > 0);
    set_position(0);
}

void SeekBar::set_position(int frame) {
    if (slider_->isSliderDown()) return;
    slider_->setValue(frame);
    show_time(frame);
}

void SeekBar::show_time(int frame) {
    auto ms = [this](double frames) {
        return rate_ > 0 ? int64_t(std::floor(frames * 1000.0 / rate_)) : 0;
    };
    // 250 frames at 25 per second give a length of 10,000 ms; frame 249 is at 9,960 ms, so the
    // label reads 0:00:09 / 0:00:10.
    const int64_t at = ms(std::clamp(frame, 0, frames_)), length = ms(frames_);
    // The label shows whole seconds: it changes about once a second.
    const std::pair seconds(at / 1000, length / 1000);
    if (seconds == label_seconds_) return;
    label_seconds_ = seconds;
    label_->setText(clock_text(at) + QStringLiteral(" / ") + clock_text(length));
}

QString SeekBar::text() const { return label_->text(); }

}  // namespace corvimo
