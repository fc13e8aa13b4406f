#pragma once
// The display surface the player draws into: 240 rows of 320 RGB565 pixels, 640 bytes per row.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace corvimo {

inline constexpr int DISPLAY_WIDTH = 320;
inline constexpr int DISPLAY_HEIGHT = 240;
inline constexpr int DISPLAY_ROW_BYTES = DISPLAY_WIDTH * 2;

// Direct access to the display, as the window opens it once and each playback draws into it.
// open() and close() come from the window thread; begin_draw() and end_draw() from the thread
// that draws, around everything it writes.
class Display {
public:
    virtual ~Display() = default;

    // Returns false when the display cannot be opened; begin_draw() then returns null.
    virtual bool open() = 0;
    // The first pixel of the surface (row 0, column 0), or null when the display is not open.
    virtual uint16_t* begin_draw() = 0;
    // Ends what begin_draw() started: the surface now holds a finished picture.
    virtual void end_draw() = 0;
    virtual void close() = 0;
};

using Surface = std::vector<uint16_t>;  // DISPLAY_WIDTH * DISPLAY_HEIGHT pixels, row by row

// A display without a screen: keeps the surface and a copy of it at every end_draw().
class HeadlessDisplay final : public Display {
public:
    HeadlessDisplay();

    bool open() override;
    uint16_t* begin_draw() override;
    void end_draw() override;
    void close() override;

    // Completed begin_draw()/end_draw() pairs.
    int draw_count() const;
    // The surface as each end_draw() left it, oldest first.
    std::vector<Surface> drawn() const;
    // The surface now. Read it while nobody draws (between end_draw() and the next begin_draw()).
    const uint16_t* surface() const { return surface_.data(); }
    // Writes the surface as it is now to a PNG file; false when the file cannot be written.
    bool save_png(const std::string& path) const;

private:
    mutable std::mutex mutex_;
    Surface surface_;
    std::vector<Surface> drawn_;
    bool open_ = false;
    bool drawing_ = false;
};

}  // namespace corvimo
