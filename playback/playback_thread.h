#pragma once
// The playback thread: decodes queued frames onto the display surface in step with the clock.
#include <string>

#include "platform/sync.h"
#include "playback/frame_queue.h"

namespace corvimo {

// The Play command: starts a playback thread when a film is loaded and none runs; false if not.
// A playback that is still reloading its film after its end is waited for first.
bool start_playback();
// Waits until the playback thread has ended, its reload included. Returns at once on the
// playback thread itself and when there is none.
void wait_for_playback_thread();

void playback_thread(Event::Round stopped_round);

// Pause and resume; pausing waits pause_settle_ms on the calling thread.
void toggle_pause();

// Reads three frames straight from the film, decoding them and showing the third. False at the
// end of the video (nothing more to read).
bool fast_forward_step(const PictureTarget* target);

// A message box that the calling thread stops waiting for when stop_requested is set, so a
// window thread that waits for this thread can never wait for the box as well. The box's own
// thread has ended when it returns.
void message_box_unless_stopped(const std::string& text, const std::string& caption);

}  // namespace corvimo
