#pragma once
// The decoder set-up shared by the still preview and playback, and loading a film.
#include <cstdint>
#include <mutex>

namespace corvimo {

struct AviReader;

// The film load_file opened last; null when none is loaded. Read and replaced holding film_lock.
extern AviReader* film;
// Held by load_file, a seek, the end of fast forward and each fast-forward step, so that they
// never overlap and the film never goes while one of them uses it.
extern std::mutex film_lock;

// film_lock for the window's operations: while one waits for it, fast-forward steps give way, so
// a playback stepping through the film never keeps the window waiting.
class WindowFilmLock {
public:
    WindowFilmLock();
    ~WindowFilmLock();
    WindowFilmLock(const WindowFilmLock&) = delete;
    WindowFilmLock& operator=(const WindowFilmLock&) = delete;
};
// True while a window operation waits for film_lock.
bool window_wants_film();

// The width:height of one pixel of a film.
struct PixelAspect {
    int width = 1, height = 1;
    bool operator==(const PixelAspect&) const = default;
};
// The pixel aspect ratio of a film whose first VOL header names vol_par (0:0 for none): that
// one, else the one the AVI's video properties header gives, else square pixels; in lowest
// terms.
PixelAspect choose_pixel_aspect(const int vol_par[2], const AviReader& reader);
// The loaded film's pixel aspect ratio; 1:1 while none is loaded.
PixelAspect film_pixel_aspect();

// True while a film is loaded (an open AviReader with at least one frame).
bool film_loaded();
// The loaded film's frames per second: its stream header's, or where that is 0 or absurd, the
// rate its first VOL fixes, else 25 (playing_frame_rate).
double film_frame_rate();

// Output mode for the options: the preview never doubles (the window paints it doubled).
int output_mode_for(bool rotate, bool doubled, bool preview);

// Initialises the decoder for the film's pictures (the preview's output mode with preview) and
// hands it the stream's configuration. Returns 0, or EXIT_FRAME_STORE when the stores cannot be
// allocated.
int setup_decoder(bool preview);
// Decodes frame number `frame` of the film as decode_frame_vops does (unseen: its B-VOPs need
// not be decoded); a decoder exit ends only this frame, which the observer is told of as damaged
// and which shows the last picture again. Returns 0, or the decoder's exit code.
int decode_film_frame(int frame, const uint8_t* data, int32_t length, bool unseen);
void release_decoder();
// Tells the window why a playback could not begin: setup_decoder's code for the film loaded.
void refuse_playback(int code);

// Loads current_path: stops the old reader, opens the film, starts its reader and shows its first
// frame as the preview. The picture size is the one the first frame's VOL header gives (the
// stream header's only where the frame has none). A film that cannot be loaded, a first frame
// the decoder refuses among them, leaves no reader and no preview, and the UI's status text
// says why in one line.
void load_file();
// How many times load_file has begun in this process: each puts the film (if any) back at its
// first frame.
uint64_t film_loads();

}  // namespace corvimo
