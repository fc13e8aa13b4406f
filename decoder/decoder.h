#pragma once
// The video decoder's doors: decoder_call for set-up and release, decode_frame for every frame.
// The decoder is one module with static state (decoder_state); it is not reentrant.
#include <cstdint>

#include "decoder/decoder_state.h"
#include "decoder/kernels.h"

namespace corvimo {

constexpr int32_t OP_DECODE = 0;
constexpr int32_t OP_INIT = 0x8000;
constexpr int32_t OP_RELEASE = 0x10000;
constexpr int32_t OP_SET_POSTPROC = 0x20000;
constexpr int32_t OP_SET_OUTPUT = 0x40000;

constexpr int32_t OUTPUT_RGB565 = 5;
constexpr int32_t OUTPUT_RGB565_ROTATED = 7;
constexpr int32_t OUTPUT_RGB565_DOUBLE = 8;
constexpr int32_t OUTPUT_RGB565_ROTATED_DOUBLE = 9;

// Whether an output mode turns the picture a quarter turn, and whether it doubles it.
constexpr bool output_rotated(int32_t mode) {
    return mode == OUTPUT_RGB565_ROTATED || mode == OUTPUT_RGB565_ROTATED_DOUBLE;
}
constexpr bool output_doubled(int32_t mode) {
    return mode == OUTPUT_RGB565_DOUBLE || mode == OUTPUT_RGB565_ROTATED_DOUBLE;
}

// The largest width or height the decoder takes (the VOL header's 13 bits).
constexpr int32_t MAX_PICTURE_SIZE = 8191;

struct DecoderParams {
    int32_t width;
    int32_t height;
    int32_t reserved;
    int32_t output_mode;
};

struct DecodeFrameArgs {
    uint16_t* output;
    const uint8_t* bitstream;
    int32_t length;  // the frame's true length in bytes; nothing past it is read
};

// handle is ignored. The result is 0, or 2 for a rejected post-processing level. OP_SET_POSTPROC
// with a level 1..100 shows every picture deblocked and deringed (decoder/postprocess.h) and in
// BT.601 colour; level 0, the default after OP_INIT, shows the pictures as decoded.
int decoder_call(void* handle, int32_t opcode, void* params);

void decoder_init(int32_t width, int32_t height, int32_t mode);
void decoder_release();
// Sets the geometry for a picture of width x height and makes the one allocation that holds
// both frame stores and every store (a decoder exit with EXIT_FRAME_STORE when it fails).
void allocate_frames(int32_t width, int32_t height);
void select_converter(int32_t mode);

// Decodes one frame of length bytes, every VOP in it, and hands every picture it completes out
// at once. With render not 0 the newest of them is converted into output (16-bit pixels,
// line_skip as the converter takes it).
void decode_frame(const uint8_t* bitstream, int32_t length, uint16_t* output, int render,
                  int line_skip);
// Decodes the VOP whose header has just been read; with skip_b a B-VOP is not decoded but shown
// as a repeat of its reference (nothing refers to it).
void decode_vop(bool skip_b = false);
// Pads the borders of the picture being decoded beside its macroblock rows first .. last - 1
// (the rows above the picture with row 0, those below it with its last row), on the calling
// thread's state: each piece once its rows are final.
void pad_macroblock_rows(int first, int last);

// Display order. decode_frame_vops decodes every VOP of one frame; the pictures it completes
// wait, oldest first in display order, and stay valid until the next frame is decoded. A layer
// that may hold B-VOPs hands each reference out when the next one arrives (or at
// finish_pictures); other layers at the end of its frame.
// With skip_b, B-VOPs in front of the frame's first reference are shown as repeats without
// being decoded: for a frame whose picture is not shown.
void decode_frame_vops(const uint8_t* bitstream, int32_t length, bool skip_b = false);
int pictures_waiting();
// Takes the oldest waiting picture; false when none waits.
bool next_picture(Picture& picture);
// Takes the oldest waiting picture and, with render not 0, converts it (post-processed when a
// level is set) into output.
bool take_picture(uint16_t* output, int render, int line_skip);
// Takes every waiting picture and, with render not 0, converts the newest of them into output.
// Returns how many it took.
int take_all_pictures(uint16_t* output, int render, int line_skip);
// The film has ended: the reference still held back is handed out.
void finish_pictures();
// The film goes on from another place (a seek): waiting pictures are dropped, the held
// reference is forgotten, and B-VOPs are shown as repeats until their references are again
// from the new place.
void restart_display_order();
// Converts one picture's planes, as they are, into output with the selected converter.
void convert_picture(const FramePlanes& picture, uint16_t* output, int line_skip);

// The size the converter is given: the picture's, but never beyond the size given at OP_INIT.
int32_t output_width();
int32_t output_height();

}  // namespace corvimo
