#pragma once
// The reader thread: reads the film's frames in file order into the frame queue.
#include <cstdint>
#include <mutex>
#include <stop_token>

#include "platform/sync.h"

namespace corvimo {

struct AviReader;

// Held by the reader across each pass that queues a frame; whoever holds it knows the reader is
// between passes and takes no frame until it is released.
extern std::mutex reader_pass_lock;

// The body of the reader thread, for the film it was started on. A reader started by a load reads
// its first frame even while paused, so the load's wait for the preview frame always ends. It
// ends after the pass in which stop_reading is set or its stop token is.
void reader_thread(AviReader* film, Event::Round round, bool for_load, std::stop_token stop);

// Starts a reader thread on film: frames_read = 0, stop_reading = false, reader_thread_id set,
// "StoppedRead" reset for it. An earlier reader must have ended or been told to stop: it is
// waited for first.
void start_reader(AviReader* film, bool for_load = false);
// Waits until no reader thread runs. A reader that is neither told to stop nor at the film's
// end goes on, so the caller sets stop_reading first unless the reader has cleared
// reader_thread_id.
void wait_for_reader_end();

}  // namespace corvimo
