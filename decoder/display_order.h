#pragma once
// The hand-out of decoded pictures in display order, kept in decoder_state.display.
#include <cstdint>

#include "decoder/decoder_state.h"

namespace corvimo {

// Adds a picture to the waiting ones (the oldest is dropped when they are full).
void hand_out(const FramePlanes& planes, int32_t vop_type);
// Hands out the held-back reference, if there is one.
void hand_out_held();
// Holds the reference just decoded (now reference_frame) back.
void hold_reference(int32_t vop_type);
// A VOP that makes no new picture of its own (not decoded, or a B-VOP that cannot be): the
// reference it repeats is shown; a held reference stays held for its own turn.
void show_reference_again();
// A placeholder: a VOP with vop_coded 0 (vop true), or a frame without a VOP. After a frame that
// held more VOPs than one it shows the held reference in its turn; otherwise a VOP repeats the
// reference and a frame without one shows the last picture again.
void show_placeholder(bool vop);
// The end of one frame that held vops VOPs.
void end_frame(int vops);

}  // namespace corvimo
