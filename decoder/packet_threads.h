#pragma once
// The threads that decode a VOP's video packets: each packet wholly (parsing and
// reconstruction) on one thread, which writes only the packet's own macroblocks. The pictures
// are the same for every thread count (decoder/THREADS.md).
#include <vector>

#include "decoder/video_packet.h"

namespace corvimo {

constexpr int MAX_PACKET_THREADS = 16;

// Sets how many threads decode the packets, the caller's among them (kept within
// 1..MAX_PACKET_THREADS; 1, the default, decodes them in order on the caller's thread). The
// workers of another count are ended; the new ones start at the next VOP with packets.
void set_packet_threads(int count);
int packet_threads();
// The count for a player on `cores` processors and pictures of width x height: 1 on a single
// core and for pictures below 640 x 480, whose VOPs take too little time to gain from threads;
// else one per core, at most 8 (about as many as an encoder's threads cut a VOP into packets).
int packet_threads_for(int width, int height, unsigned cores);
// Ends the workers (they start again at the next VOP that needs them).
void stop_packet_threads();
// Decodes every packet; returns once all are decoded, and with pad the picture's borders padded
// (on several threads each packet's thread pads the macroblock rows that lie wholly in it).
void decode_packets(std::vector<VideoPacket>& packets, bool pad);

}  // namespace corvimo
