#pragma once
// Bitmap 103: the six 16 x 16 button images of the command bar side by side, in 16 colours.
#include <QIcon>
#include <QImage>

namespace corvimo {

inline constexpr int BUTTON_IMAGE_SIZE = 16;
inline constexpr int BUTTON_IMAGES = 6;

// Images, by their place in the strip.
inline constexpr int IMAGE_STOP = 0;          // red square
inline constexpr int IMAGE_PLAY = 1;          // green triangle pointing right
inline constexpr int IMAGE_PAUSE = 2;         // two blue bars
inline constexpr int IMAGE_FAST_FORWARD = 3;  // two dark-red triangles pointing right
inline constexpr int IMAGE_BACK = 4;          // navy bar and two triangles pointing left
inline constexpr int IMAGE_FORWARD = 5;       // navy two triangles pointing right and a bar

// The 96 x 16 strip, 8 bits per pixel over a 16-colour table whose entry 0 is transparent.
QImage button_strip();
// One image of the strip.
QImage button_image(int image);
QIcon button_icon(int image);

}  // namespace corvimo
