/*
 * Keeps a drawing surface in memory and records each finished picture. begin_draw() sizes the
 * surface and hands out its pixels, and end_draw() appends a copy to the record. One mutex guards
 * the state in these methods, but it is not held while the caller writes pixels.
 */
#include "platform/display.h"

#include <algorithm>
#include <new>

#include "platform/png_writer.h"

namespace corvimo {

bool size_surface(Surface& surface, int& width, int& height) {
    // Raised in place, so begin_draw() stores the size really used.
    width = std::max(width, MIN_SURFACE_WIDTH);
    height = std::max(height, MIN_SURFACE_HEIGHT);
    const size_t pixels = size_t(width) * size_t(height);
    if (surface.size() == pixels) return true;
    try {
        surface.assign(pixels, 0);
    } catch (const std::bad_alloc&) {
        // Left empty, the surface cannot match the next request, which therefore tries to allocate
        // again.
        surface = Surface();
        return false;
    }
    return true;
}

HeadlessDisplay::HeadlessDisplay() : surface_(size_t(MIN_SURFACE_WIDTH) * MIN_SURFACE_HEIGHT, 0) {}

void HeadlessDisplay::open() {
    std::lock_guard lock(mutex_);
    open_ = true;
}

uint16_t* HeadlessDisplay::begin_draw(int width, int height) {
    std::lock_guard lock(mutex_);
    if (!open_) return nullptr;
    if (!size_surface(surface_, width, height)) return nullptr;
    width_ = width;
    height_ = height;
    drawing_ = true;
    return surface_.data();
}

void HeadlessDisplay::end_draw() {
    std::lock_guard lock(mutex_);
    // Ignores a call without a successful begin_draw(), so nothing is recorded twice.
    if (!drawing_) return;
    drawing_ = false;
    drawn_.push_back(surface_);
}

void HeadlessDisplay::close() {
    std::lock_guard lock(mutex_);
    // A drawing already begun can still be ended and recorded.
    open_ = false;
}

int HeadlessDisplay::draw_count() const {
    std::lock_guard lock(mutex_);
    return int(drawn_.size());
}

std::vector<Surface> HeadlessDisplay::drawn() const {
    std::lock_guard lock(mutex_);
    return drawn_;
}

bool HeadlessDisplay::save_png(const std::string& path) const {
    std::lock_guard lock(mutex_);
    if (surface_.empty()) return false;
    return write_png_rgb565(path, surface_.data(), width_, height_, width_);
}

}  // namespace corvimo
