#pragma once
// The reader thread: reads the film's frames in file order into the frame queue.
#include <cstdint>
#include <mutex>

#include "platform/sync.h"

namespace corvimo {

struct AviReader;

// Held by the reader across each pass that queues a frame; whoever holds it knows the reader is
// between passes and takes no frame until it is released.
extern std::mutex reader_pass_lock;

// The body of the reader thread, for the film it was started on. A reader started by a load reads
// its first frame even while paused, so the load's wait for the preview frame always ends.
void reader_thread(AviReader* film, Event::Round round, bool for_load);

// Starts a reader thread on film: frames_read = 0, stop_reading = false, reader_thread_id set,
// "StoppedRead" reset for it. An earlier reader must have ended (reader_thread_id 0).
void start_reader(AviReader* film, bool for_load = false);
// Waits for the end of a reader thread that has cleared reader_thread_id (or is about to).
void join_reader();
// Waits until no reader runs (a reader told to stop ends after its current pass), then joins it.
void wait_for_reader_end();

}  // namespace corvimo
