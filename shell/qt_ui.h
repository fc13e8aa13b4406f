#pragma once
// The services the engine asks of the player window, for Qt.
#include <QWidget>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ui.h"

namespace corvimo {

struct Preview {
    std::vector<uint16_t> pixels;  // width x height RGB565 pixels, row by row
    int width = 0, height = 0;
};

// What a window lends the UI services: itself (it owns the message boxes, and its thread runs
// every change) and what showing the command bar and repainting mean for it.
struct UiWindow {
    QWidget* window = nullptr;
    std::function<void(bool)> show_command_bar;
    std::function<void()> repaint;
};

// Calls from the window's thread take effect at once; calls from other threads are posted to it
// and return. A message box from another thread waits for its dismissal, but not once stop is
// requested on its token (the engine asks that when the window waits for the playback being
// stopped), nor for a window that is gone.
class QtUi final : public Ui {
public:
    void message_box(std::string_view text, std::string_view caption,
                     std::stop_token stop = {}) override;
    void show_command_bar(bool show) override;
    void invalidate_and_repaint() override;
    void set_preview(const uint16_t* pixels, int width, int height) override;
    void clear_preview() override;
    void set_status_text(std::string_view text) override;

    // Lends the services a window; calls made without one do nothing.
    void attach(UiWindow window);
    // The window goes: its boxes close, and nothing is posted to it any more.
    void detach();

    Preview preview() const;
    std::string status_text() const;

private:
    // Runs work on the window's thread: at once when called there, else posted.
    void post(std::function<void(const UiWindow&)> work);
    bool on_window_thread() const;

    mutable std::mutex mutex_;
    UiWindow window_;
    uint64_t generation_ = 0;  // one more at every attach and detach
    std::atomic<bool> attached_{false};
    Preview preview_;
    std::string status_;
};

// The UI services of this process, lent to each window in turn.
QtUi& qt_ui();

}  // namespace corvimo
