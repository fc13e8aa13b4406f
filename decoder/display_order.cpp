// Display order. B-VOPs are shown at once; a reference is shown when the next reference arrives,
// since the B-VOPs between them come before it. Films made for decoders without that delay pack
// a B-VOP behind the reference in one frame and put a placeholder frame after the B-VOPs: the
// count of frames and pictures stays one to one either way.
#include "decoder/display_order.h"

#include "decoder/decoder.h"
#include "decoder/postprocess.h"

namespace corvimo {

namespace {

DisplayOrder& display() { return decoder_state.display; }

}  // namespace

void hand_out(const FramePlanes& planes, int32_t vop_type) {
    DisplayOrder& d = display();
    if (d.count == DISPLAY_WAITING_MAX) {
        for (int i = 1; i < d.count; ++i) d.waiting[i - 1] = d.waiting[i];
        --d.count;
    }
    d.last = Picture{planes, vop_type};
    d.handed = true;
    d.waiting[d.count++] = d.last;
}

void hand_out_held() {
    DisplayOrder& d = display();
    if (!d.held) return;
    d.held = false;
    hand_out(decoder_state.reference_frame, d.held_type);
}

void hold_reference(int32_t vop_type) {
    DisplayOrder& d = display();
    d.held = true;
    d.held_type = vop_type;
    ++d.references;
}

void show_reference_again() {
    DisplayOrder& d = display();
    if (d.held)
        hand_out(decoder_state.reference_frame, -1);
    else
        hand_out(d.last.planes, -1);
}

void show_placeholder(bool vop) {
    DisplayOrder& d = display();
    if (d.surplus > 0) {
        --d.surplus;
        if (d.held) {
            hand_out_held();
            return;
        }
    } else if (vop) {
        show_reference_again();
        return;
    }
    // Before any picture was handed out, the first one is shown early.
    hand_out(d.handed || !d.held ? d.last.planes : decoder_state.reference_frame, -1);
}

void end_frame(int vops) {
    DisplayOrder& d = display();
    if (vops == 0) show_placeholder(false);
    if (vops > 1) {
        d.surplus += vops - 1;
        d.packed = true;
    }
    if (!d.delayed) hand_out_held();
}

int pictures_waiting() { return display().count; }

bool next_picture(Picture& picture) {
    DisplayOrder& d = display();
    if (d.count == 0) return false;
    picture = d.waiting[0];
    for (int i = 1; i < d.count; ++i) d.waiting[i - 1] = d.waiting[i];
    --d.count;
    return true;
}

bool take_picture(uint16_t* output, int render, int line_skip) {
    Picture picture;
    if (!next_picture(picture)) return false;
    if (render) show_picture(picture.planes, output, line_skip);
    return true;
}

int take_all_pictures(uint16_t* output, int render, int line_skip) {
    Picture picture;
    int taken = 0;
    while (next_picture(picture)) ++taken;
    if (taken && render) show_picture(picture.planes, output, line_skip);
    return taken;
}

void finish_pictures() { hand_out_held(); }

void restart_display_order() {
    DisplayOrder& d = display();
    d.count = 0;
    d.held = false;
    d.references = 0;
    d.surplus = 0;
    d.handed = false;
    d.last = Picture{decoder_state.reference_frame, -1};
}

}  // namespace corvimo
