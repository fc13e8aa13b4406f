/* The module's header as a C compiler sees it: the offsets the player reads. */
#include "audio/mpegaudio/mpegaudio.h"

#include <stddef.h>

const size_t mpegaudio_c_offsets[] = {
    offsetof(mpegaudio_decoder, input),     offsetof(mpegaudio_decoder, output),
    offsetof(mpegaudio_input, position),    offsetof(mpegaudio_input, handle),
    offsetof(mpegaudio_output, pcm),        offsetof(mpegaudio_output, samples),
    offsetof(mpegaudio_output, bytes_per_sample), offsetof(mpegaudio_output, channels),
    offsetof(mpegaudio_output, sample_rate), sizeof(mpegaudio_codec_module),
    sizeof(mpegaudio_input_module),
};
