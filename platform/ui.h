#pragma once
// The services the player engine asks of its window.
#include <cstdint>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace corvimo {

// Every call may come from any of the engine's threads. Only message_box() waits for the window
// (until the user dismisses the box, or stop is requested on its token); the others post their
// work to the window and return, so a thread calling them never waits for a window thread that
// is itself waiting for that thread.
class Ui {
public:
    virtual ~Ui() = default;

    // A box with text, caption and one OK button; returns when it has been dismissed, or at once
    // when stop is requested on the token (the box may then stay up for the user).
    virtual void message_box(std::string_view text, std::string_view caption,
                             std::stop_token stop = {}) = 0;
    virtual void show_command_bar(bool show) = 0;
    // Invalidates the whole client area, background erased, and has it repainted.
    virtual void invalidate_and_repaint() = 0;
    // The still preview: width x height RGB565 pixels, row by row. The pixels are copied.
    virtual void set_preview(const uint16_t* pixels, int width, int height) = 0;
    // No preview any more.
    virtual void clear_preview() = 0;
    // One line that says why no film is shown (for instance why a file could not be loaded);
    // an empty text removes it.
    virtual void set_status_text(std::string_view text) = 0;
};

// One call made on the UI, as the headless backend records it.
struct UiCall {
    enum class Kind {
        MessageBox,
        ShowCommandBar,
        InvalidateAndRepaint,
        SetPreview,
        ClearPreview,
        SetStatusText
    };
    Kind kind = Kind::MessageBox;
    std::string text = {};     // message box text, status text
    std::string caption = {};  // message box caption
    bool show = false;         // show_command_bar
    int width = 0, height = 0;
    std::vector<uint16_t> pixels = {};  // set_preview

    bool operator==(const UiCall&) const = default;
};

// A UI without a window: records every call in order and dismisses each message box at once.
class HeadlessUi final : public Ui {
public:
    void message_box(std::string_view text, std::string_view caption,
                     std::stop_token stop = {}) override;
    void show_command_bar(bool show) override;
    void invalidate_and_repaint() override;
    void set_preview(const uint16_t* pixels, int width, int height) override;
    void clear_preview() override;
    void set_status_text(std::string_view text) override;

    // The calls so far, oldest first.
    std::vector<UiCall> calls() const;
    // The calls so far, removed from the record.
    std::vector<UiCall> take_calls();

private:
    void record(UiCall call);

    mutable std::mutex mutex_;
    std::vector<UiCall> calls_;
};

}  // namespace corvimo
