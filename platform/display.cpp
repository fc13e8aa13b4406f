#include "platform/display.h"

#include "platform/png_writer.h"

namespace corvimo {

HeadlessDisplay::HeadlessDisplay() : surface_(size_t(DISPLAY_WIDTH) * DISPLAY_HEIGHT, 0) {}

bool HeadlessDisplay::open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    return true;
}

uint16_t* HeadlessDisplay::begin_draw() {
    std::lock_guard lock(mutex_);
    if (!open_) return nullptr;
    drawing_ = true;
    return surface_.data();
}

void HeadlessDisplay::end_draw() {
    std::lock_guard lock(mutex_);
    if (!drawing_) return;
    drawing_ = false;
    drawn_.push_back(surface_);
}

void HeadlessDisplay::close() {
    std::lock_guard lock(mutex_);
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
    return write_png_rgb565(path, surface_.data(), DISPLAY_WIDTH, DISPLAY_HEIGHT, DISPLAY_WIDTH);
}

}  // namespace corvimo
