/*
 * Turns each UI request into a UiCall holding its own copies of the arguments and appends it to a
 * list under one mutex, so several threads may call while another reads the list.
 */
#include "platform/ui.h"

#include <utility>

namespace corvimo {

void HeadlessUi::message_box(std::string_view text, std::string_view caption, std::stop_token) {
    record({.kind = UiCall::Kind::MessageBox,
            .text = std::string(text),
            .caption = std::string(caption)});
}

void HeadlessUi::show_command_bar(bool show) {
    record({.kind = UiCall::Kind::ShowCommandBar, .show = show});
}

void HeadlessUi::invalidate_and_repaint() { record({.kind = UiCall::Kind::InvalidateAndRepaint}); }

void HeadlessUi::set_preview(const uint16_t* pixels, int width, int height) {
    UiCall call{.kind = UiCall::Kind::SetPreview, .width = width, .height = height};
    // A null pointer or a size of zero or less is still recorded, with the width and height as
    // passed but no pixels.
    if (pixels != nullptr && width > 0 && height > 0) {
        // Widening before the multiplication keeps a large size from overflowing int.
        call.pixels.assign(pixels, pixels + size_t(width) * size_t(height));
    }
    record(std::move(call));
}

void HeadlessUi::clear_preview() { record({.kind = UiCall::Kind::ClearPreview}); }

void HeadlessUi::set_status_text(std::string_view text) {
    record({.kind = UiCall::Kind::SetStatusText, .text = std::string(text)});
}

std::vector<UiCall> HeadlessUi::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

std::vector<UiCall> HeadlessUi::take_calls() {
    std::lock_guard lock(mutex_);
    // Reading and emptying happen under one lock, so a call recorded meanwhile lands in the next
    // batch.
    return std::exchange(calls_, {});
}

void HeadlessUi::record(UiCall call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
}

}  // namespace corvimo
