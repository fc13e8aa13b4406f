#pragma once
// The display surface behind the player window: playback draws into it, the window shows it.
#include <cstdint>
#include <functional>
#include <mutex>

#include "platform/display.h"

namespace corvimo {

// The surface is written only by the thread that draws (between begin_draw() and end_draw());
// the window never reads it directly, but shows a copy that is taken whenever the drawing thread
// reports a finished picture, so it never paints half a frame.
class QtDisplay final : public Display {
public:
    QtDisplay();

    void open() override;
    uint16_t* begin_draw(int width, int height) override;
    void end_draw() override;
    void close() override;

    // Called by the drawing thread between pictures: the surface now holds a finished one.
    void frame_finished();

    // True between begin_draw() and end_draw(): the window shows the last finished picture, not
    // its preview.
    bool drawing() const;
    // While a playback draws: when its last finished picture (at the surface's size) is not the
    // one numbered number, calls read with it and sets number to its number. read runs under the
    // display's lock, so the picture is not copied and the drawing thread waits for it. False
    // while nobody draws (read is not called). Pictures are numbered from 1 on.
    bool read_new_picture(uint64_t& number,
                          const std::function<void(const SurfacePicture&)>& read) const;
    // The last finished picture's size, without its pixels.
    void picture_size(int& width, int& height) const;

    // Told, on any thread, that the picture to show has changed. Set while nobody draws.
    void set_changed_handler(std::function<void()> changed);
    // Fills the surface (width x height pixels, black) at begin_draw(), so a playback starts on
    // what the window showed until then, as a frame buffer does. Set while nobody draws.
    void set_start_picture(std::function<void(uint16_t*, int, int)> fill);

private:
    void changed_locked();

    mutable std::mutex mutex_;
    Surface surface_;
    int width_ = MIN_SURFACE_WIDTH, height_ = MIN_SURFACE_HEIGHT;
    SurfacePicture shown_;
    uint64_t shown_number_ = 1;
    bool open_ = false;
    bool drawing_ = false;
    std::function<void()> changed_;
    std::function<void(uint16_t*, int, int)> start_picture_;
};

}  // namespace corvimo
