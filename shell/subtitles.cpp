/*
 * Turns the raw bytes of a subtitle file into timed cues, finds the text due at a moment and
 * escapes it for a rich text view. Bytes are first made UTF-8, then cut into lines, and one pass
 * over the lines opens a cue at a time line and closes it at a blank line, at the next time line
 * or at the end. The small readers at the top take a view by reference and consume what they
 * match, so they chain from left to right. Lookup by time relies on the order of start that
 * parsing leaves behind. Nothing here keeps state between calls.
 */
#include "shell/subtitles.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>

namespace corvimo {

namespace {
constexpr std::streamsize MAX_FILE_BYTES = 16 << 20;

// Takes the length of each sequence from its lead byte and checks that the bytes after it are
// continuation bytes (10xxxxxx). A single failure makes the caller read the whole text as Latin-1.
bool valid_utf8(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        size_t extra;
        if (c < 0x80) {
            extra = 0;
        } else if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
        } else {
            return false;
        }
        // Compared before the loop below indexes, so a sequence cut off by the end of the text is
        // refused and not read past it. i is less than the size here, so the subtraction cannot
        // wrap.
        if (extra > s.size() - i - 1) return false;
        for (size_t k = 1; k <= extra; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += extra + 1;
    }
    return true;
}

// Breaks at LF, CR or CRLF. The views point into text, which must outlive them.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    // Runs one step past the last character so that a final line without a line break is still
    // pushed; an empty text gives one empty line.
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '\n' || text[i] == '\r') {
            lines.push_back(text.substr(start, i - start));
            if (i + 1 < text.size() && text[i] == '\r' && text[i + 1] == '\n') ++i;
            start = i + 1;
        }
    }
    return lines;
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// Reads digits (at most max_digits) as a number; false when there are none.
bool read_number(std::string_view& s, int64_t& value, size_t max_digits) {
    size_t n = 0;
    value = 0;
    while (n < s.size() && n < max_digits && std::isdigit(static_cast<unsigned char>(s[n])))
        value = value * 10 + (s[n++] - '0');
    // Digits beyond max_digits stay in s, so minutes written "123" are read as 12 and the ':'
    // expected next is not found.
    s.remove_prefix(n);
    return n > 0;
}

bool take(std::string_view& s, char c) {
    if (s.empty() || s.front() != c) return false;
    s.remove_prefix(1);
    return true;
}

// "H:MM:SS,mmm" (hours of up to 6 digits, '.' for ','), leading spaces allowed.
bool read_time(std::string_view& s, int64_t& ms) {
    s = trimmed(s);
    int64_t h, m, sec, frac = 0;
    if (!read_number(s, h, 6) || !take(s, ':') || !read_number(s, m, 2) || !take(s, ':') ||
        !read_number(s, sec, 2) || m > 59 || sec > 59)
        return false;
    if (take(s, ',') || take(s, '.')) {
        const size_t before = s.size();
        if (!read_number(s, frac, 3)) return false;
        // Scales a short fraction to milliseconds: ",5" leaves 5 after one digit, and two rounds
        // make it 500.
        for (size_t digits = before - s.size(); digits < 3; ++digits) frac *= 10;
    }
    // For "00:01:02,500" this is ((0 * 60 + 1) * 60 + 2) * 1000 + 500 = 62500.
    ms = ((h * 60 + m) * 60 + sec) * 1000 + frac;
    return true;
}

bool read_time_line(std::string_view line, int64_t& start, int64_t& end) {
    const size_t arrow = line.find("-->");
    if (arrow == std::string_view::npos) return false;
    std::string_view left = line.substr(0, arrow), right = line.substr(arrow + 3);
    // The start time must fill everything left of the arrow but spaces, so a sentence that merely
    // contains "-->" is not taken for a time line. start may already be written when this fails.
    if (!read_time(left, start) || !trimmed(left).empty() || !read_time(right, end)) return false;
    return true;  // anything after the end time (a position) is passed over
}

bool is_number_line(std::string_view line) {
    line = trimmed(line);
    return !line.empty() && std::all_of(line.begin(), line.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c));
    });
}

// The line with control characters (NUL among them) removed.
std::string printable(std::string_view line) {
    std::string out;
    for (char c : line)
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) out += c;
    return out;
}
}  // namespace

std::string subtitle_text_utf8(std::string_view bytes) {
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    if (valid_utf8(bytes)) return std::string(bytes);
    std::string out;
    // Latin-1 codes equal the first 256 Unicode code points, so a high byte becomes two: 0xE9
    // gives 0xC3 0xA9.
    for (char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            out += ch;
        } else {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::vector<Cue> parse_srt(std::string_view bytes) {
    // Must stay alive through the loop, since the lines are views into it.
    const std::string text = subtitle_text_utf8(bytes);
    std::vector<Cue> cues;
    std::vector<std::string> lines_of_cue;
    std::optional<Cue> open;
    auto close = [&] {
        if (!open) return;
        // A number line right before the next time line belongs to the next block.
        if (!lines_of_cue.empty() && is_number_line(lines_of_cue.back())) lines_of_cue.pop_back();
        std::string joined;
        for (const std::string& l : lines_of_cue) joined += (joined.empty() ? "" : "\n") + l;
        open->text = joined;
        // A cue that would never be on screen (its end not after its start) or that has no text is
        // dropped here.
        if (open->end_ms > open->start_ms && !joined.empty()) cues.push_back(*open);
        open.reset();
        lines_of_cue.clear();
    };
    for (std::string_view line : split_lines(text)) {
        int64_t start = 0, end = 0;
        if (read_time_line(line, start, end)) {
            close();
            open = Cue{start, end, {}};
        } else if (trimmed(line).empty()) {
            // Blank lines between the time line and the first text line do not end the cue.
            if (open && !lines_of_cue.empty()) close();
        } else if (open) {
            // With no cue open this branch is not reached, which is how the number line before a
            // time line is passed over.
            std::string l = printable(line);
            if (!trimmed(l).empty()) lines_of_cue.push_back(std::move(l));
        }
    }
    close();
    // Stable, so cues that start together keep the order of the file, and so do their lines on
    // screen.
    std::stable_sort(cues.begin(), cues.end(),
                     [](const Cue& a, const Cue& b) { return a.start_ms < b.start_ms; });
    return cues;
}

// Cues may overlap: with 1000 to 3000 and 2000 to 4000, time 2500 gives both texts and 3000 only
// the second.
std::string cue_text_at(const std::vector<Cue>& cues, int64_t ms) {
    std::string text;
    for (const Cue& c : cues) {
        // Needs the cues sorted by start; in an unsorted list this would hide later cues that are
        // due.
        if (c.start_ms > ms) break;
        if (ms < c.end_ms) text += (text.empty() ? "" : "\n") + c.text;
    }
    return text;
}

std::string cue_html(std::string_view text) {
    static const std::string_view kept[] = {"<i>", "</i>", "<b>", "</b>"};
    std::string out;
    for (size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (c == '<') {
            bool done = false;
            for (std::string_view tag : kept) {
                // The size is checked first so that the comparison cannot run past the end of the
                // text.
                if (text.size() - i >= tag.size() &&
                    std::equal(tag.begin(), tag.end(), text.begin() + std::ptrdiff_t(i),
                               [](char a, char b) {
                                   return std::tolower(static_cast<unsigned char>(a)) ==
                                          std::tolower(static_cast<unsigned char>(b));
                               })) {
                    // Writes the tag from the table, not from the text, so "<I>" comes out as
                    // "<i>".
                    out += tag;
                    i += tag.size();
                    done = true;
                    break;
                }
            }
            if (done) continue;
            const size_t close = text.find('>', i);
            // The limit of 64 bytes keeps a lone '<' from swallowing a long stretch of dialogue up
            // to some distant '>'; beyond it, or with no '>' at all, the '<' is escaped as text.
            if (close != std::string_view::npos && close - i < 64) {  // another tag: dropped
                i = close + 1;
                continue;
            }
            out += "&lt;";
        } else if (c == '>') {
            out += "&gt;";
        } else if (c == '&') {
            out += "&amp;";
        } else if (c == '"') {
            out += "&quot;";
        } else if (c == '\n') {
            out += "<br>";
        } else {
            out += c;
        }
        ++i;
    }
    return out;
}

std::optional<std::string> subtitles_beside(const std::string& film_path) {
    namespace fs = std::filesystem;
    std::error_code error;
    for (const char* extension : {".srt", ".SRT"}) {
        fs::path candidate(film_path);
        candidate.replace_extension(extension);
        // The overload with an error code reports a missing or unreachable path as false instead
        // of throwing.
        if (fs::is_regular_file(candidate, error)) return candidate.string();
    }
    return std::nullopt;
}

std::optional<std::vector<Cue>> read_srt_file(const std::string& path) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
    const auto size = std::filesystem::file_size(path, error);
    if (error) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    // A longer file is cut at the limit, not refused; its cues up to there are still parsed.
    const std::streamsize wanted = std::min<std::streamsize>(std::streamsize(size), MAX_FILE_BYTES);
    std::string bytes(size_t(wanted), '\0');
    in.read(bytes.data(), wanted);
    // Fewer bytes than asked for may arrive, for instance when the file shrinks after its size was
    // taken; the unread zero bytes are cut off.
    bytes.resize(size_t(in.gcount()));
    return parse_srt(bytes);
}

}  // namespace corvimo
