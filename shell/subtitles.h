#pragma once
// Subtitles from a SubRip (.srt) file: cues with their times and their text.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvimo {

struct Cue {
    int64_t start_ms = 0, end_ms = 0;  // shown from start_ms up to, not including, end_ms
    std::string text;                  // UTF-8, lines joined by '\n', tags as in the file
    bool operator==(const Cue&) const = default;
};

// The file's text as UTF-8: as it is when it is valid UTF-8 (a byte order mark dropped),
// otherwise read as Latin-1.
std::string subtitle_text_utf8(std::string_view bytes);

// Every cue of the file that parses, in order of start: a block is an optional number line, a
// time line ("00:01:02,500 --> 00:01:04,000", '.' also taken for ','), and the text lines up to
// a blank line or the next time line. Blocks with bad times and lines that belong to no block
// are passed over, so a damaged file gives the cues it still holds.
std::vector<Cue> parse_srt(std::string_view bytes);

// The text of the cues shown at ms, one per line; empty when none is.
std::string cue_text_at(const std::vector<Cue>& cues, int64_t ms);

// A cue's text as rich text: everything escaped but <i>, </i>, <b> and </b> (other tags
// dropped), lines broken with <br>.
std::string cue_html(std::string_view text);

// The subtitle file beside a film: the same path with .srt (or .SRT) for its extension, if such
// a file exists.
std::optional<std::string> subtitles_beside(const std::string& film_path);

// Reads a subtitle file of at most 16 MiB; nothing when it cannot be read.
std::optional<std::vector<Cue>> read_srt_file(const std::string& path);

}  // namespace corvimo
