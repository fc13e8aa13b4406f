/*
 * Hands pictures from the drawing thread to the window. The drawing thread fills surface_ through
 * the pointer begin_draw() returned, and each finished picture is copied under the lock into
 * shown_, which is what readers get. A playback runs open(), begin_draw(), frame_finished()
 * between pictures, then end_draw(). Each change raises shown_number_, so a reader can tell
 * whether it already took the current picture.
 */
#include "shell/qt_display.h"

#include <algorithm>

namespace corvimo {

QtDisplay::QtDisplay()
    : surface_(size_t(MIN_SURFACE_WIDTH) * MIN_SURFACE_HEIGHT, 0), shown_{MIN_SURFACE_WIDTH,
                                                                          MIN_SURFACE_HEIGHT,
                                                                          surface_} {}

void QtDisplay::open() {
    std::lock_guard lock(mutex_);
    open_ = true;
}

uint16_t* QtDisplay::begin_draw(int width, int height) {
    std::lock_guard lock(mutex_);
    if (!open_) return nullptr;
    if (!size_surface(surface_, width, height)) return nullptr;
    width_ = width;
    height_ = height;
    std::fill(surface_.begin(), surface_.end(), uint16_t(0));
    if (start_picture_) start_picture_(surface_.data(), width_, height_);
    shown_ = {width_, height_, surface_};
    drawing_ = true;
    changed_locked();
    return surface_.data();
}

void QtDisplay::frame_finished() {
    std::lock_guard lock(mutex_);
    if (!drawing_) return;
    shown_.pixels = surface_;
    changed_locked();
}

void QtDisplay::end_draw() {
    std::lock_guard lock(mutex_);
    if (!drawing_) return;
    shown_.pixels = surface_;
    drawing_ = false;
    changed_locked();
}

void QtDisplay::close() {
    std::lock_guard lock(mutex_);
    // Only stops later begin_draw() calls, which then return null; a drawing already begun runs on
    // to its end_draw().
    open_ = false;
}

bool QtDisplay::drawing() const {
    std::lock_guard lock(mutex_);
    return drawing_;
}

bool QtDisplay::read_new_picture(uint64_t& number,
                                 const std::function<void(const SurfacePicture&)>& read) const {
    std::lock_guard lock(mutex_);
    if (!drawing_) return false;
    if (number != shown_number_) {
        read(shown_);
        number = shown_number_;
    }
    return true;
}

void QtDisplay::picture_size(int& width, int& height) const {
    std::lock_guard lock(mutex_);
    width = shown_.width;
    height = shown_.height;
}

void QtDisplay::set_changed_handler(std::function<void()> changed) {
    std::lock_guard lock(mutex_);
    changed_ = std::move(changed);
}

void QtDisplay::set_start_picture(std::function<void(uint16_t*, int, int)> fill) {
    std::lock_guard lock(mutex_);
    start_picture_ = std::move(fill);
}

// Needs mutex_ held. The handler runs under it too, so it must not call back into this display:
// the mutex is not recursive and would deadlock.
void QtDisplay::changed_locked() {
    shown_number_ += 1;
    if (changed_) changed_();
}

}  // namespace corvimo
