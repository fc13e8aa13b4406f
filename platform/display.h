#pragma once
// The display surface the player draws into: RGB565 pixels, row by row, sized for each playback
// to hold the film's laid-out picture and never smaller than 320 x 240.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace corvimo {

inline constexpr int MIN_SURFACE_WIDTH = 320;
inline constexpr int MIN_SURFACE_HEIGHT = 240;

using Surface = std::vector<uint16_t>;  // width x height pixels, row by row

// A picture of the surface's kind: width x height RGB565 pixels, row by row.
struct SurfacePicture {
    int width = 0, height = 0;
    Surface pixels;
};

// Direct access to the display, as the window opens it once and each playback draws into it.
// open() and close() come from the window thread; begin_draw() and end_draw() from the thread
// that draws, around everything it writes.
class Display {
public:
    virtual ~Display() = default;

    // Opens the display; until then begin_draw() returns null.
    virtual void open() = 0;
    // Makes the surface width x height pixels (at least 320 x 240; the row pitch is the width)
    // and returns its first pixel (row 0, column 0), or null when the display is not open or
    // the surface cannot be allocated.
    virtual uint16_t* begin_draw(int width, int height) = 0;
    // Ends what begin_draw() started: the surface now holds a finished picture.
    virtual void end_draw() = 0;
    virtual void close() = 0;
};

// A display without a screen: keeps the surface and a copy of it at every end_draw().
class HeadlessDisplay final : public Display {
public:
    HeadlessDisplay();

    void open() override;
    uint16_t* begin_draw(int width, int height) override;
    void end_draw() override;
    void close() override;

    // Completed begin_draw()/end_draw() pairs.
    int draw_count() const;
    // The surface as each end_draw() left it, oldest first.
    std::vector<Surface> drawn() const;
    // The surface now and its size. Read them while nobody draws (between end_draw() and the
    // next begin_draw()) or on the drawing thread.
    const uint16_t* surface() const { return surface_.data(); }
    int width() const { return width_; }
    int height() const { return height_; }
    // Writes the surface as it is now to a PNG file; false when the file cannot be written.
    bool save_png(const std::string& path) const;

private:
    mutable std::mutex mutex_;
    Surface surface_;
    int width_ = MIN_SURFACE_WIDTH, height_ = MIN_SURFACE_HEIGHT;
    std::vector<Surface> drawn_;
    bool open_ = false;
    bool drawing_ = false;
};

// Sizes surface for width x height pixels, both raised to at least 320 x 240; a surface of
// another size is replaced by a black one. False when there is no memory for it (the surface is
// then empty).
bool size_surface(Surface& surface, int& width, int& height);

}  // namespace corvimo
