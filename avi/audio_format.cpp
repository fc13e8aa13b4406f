// The path a film's sound takes, from the format tag of its audio stream.
#include <cstdio>

#include "avi/avi_reader.h"

namespace corvimo {

AudioPath audio_path(const AviReader& reader) {
    // name_stream_chunks sets stream 99 when the film has no audio channels, so the format tag is
    // not consulted.
    if (reader.audio_stream == 99) return AudioPath::none;
    switch (reader.audio_format_tag) {
    case AUDIO_FORMAT_MPEG:
    case AUDIO_FORMAT_MPEG_LAYER3: return AudioPath::mpeg;
    case AUDIO_FORMAT_AC3: return AudioPath::ac3;
    case AUDIO_FORMAT_PCM: {
        // Depth and channel count must both fit: 16-bit stereo at 44100 Hz gives pcm, while 24-bit
        // or six-channel sound is unsupported.
        const bool shape = (reader.audio_bits == 8 || reader.audio_bits == 16) &&
                           (reader.audio_channels == 1 || reader.audio_channels == 2);
        return shape && reader.audio_sample_rate > 0 ? AudioPath::pcm : AudioPath::unsupported;
    }
    default: return AudioPath::unsupported;
    }
}

std::string audio_format_name(AudioPath path, uint32_t tag) {
    switch (path) {
    case AudioPath::none: return "none";
    case AudioPath::mpeg: return "mpeg";
    case AudioPath::pcm: return "pcm";
    case AudioPath::ac3: return "ac3";
    case AudioPath::unsupported: break;
    }
    char text[8];
    // The mask holds the text to four digits, seven bytes with the terminator: tag 0x12345 gives
    // "0x2345".
    std::snprintf(text, sizeof text, "0x%04X", tag & 0xFFFF);
    return text;
}

}  // namespace corvimo
