#pragma once
// The transport controls the window applies to a loaded or playing film.

namespace corvimo {

// Back (-10) or forward (+10) by percent of the film, from the reader's position, to a keyframe.
void seek_relative(int delta_percent);
// To the keyframe at or before frame (at or after it when forward), as seek_relative moves.
void seek_to_frame(int frame, bool forward);
// Enters fast forward, or leaves it and resumes from where fast forward has read to.
void toggle_fast_forward();
// Stops a playback and waits for it; with none, reloads a loaded film at its first frame.
void stop_playback();
// At window destruction: stops a playback, then the reader, and waits for both.
void close_player();

}  // namespace corvimo
