// SubRip files: cues with their times and text from well-made and damaged files, UTF-8 and
// Latin-1, the rich text a cue is drawn from, and the file beside a film.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "shell/subtitles.h"

namespace corvimo::test {
namespace {

// Checks the subtitle code from raw bytes to the text drawn on the picture. parse_srt turns a
// file's contents into cues in milliseconds, cue_text_at picks the text for a moment, and cue_html
// makes rich text of it. subtitles_beside and read_srt_file are tried on a temporary folder.
// Damaged input is expected to cost the damaged cues and leave the good ones, while a file that
// can't be read gives no value at all.
TEST(Subtitles, CuesOfWellMadeAndDamagedFiles) {
    struct Case {
        const char* name;
        std::string file;
        std::vector<Cue> cues;
    };
    // The explicit length is needed because the first byte is NUL, where a plain C string would
    // end.
    const std::string junk("\x00\x01\xFF\xFE\x80garbage\x00\n\x7F\x1B[2J", 18);
    // The digits after the comma are a decimal fraction: 00:01:02,5 is 62 s and 500 ms, so 62500.
    // A lone number directly before a time line belongs to the next cue, so "One" does not gain a
    // "7". Minute 61 and an end before its start both drop the cue.
    const Case cases[] = {
        {"two cues, CRLF",
         "1\r\n00:00:01,000 --> 00:00:02,500\r\nHello\r\nthere\r\n\r\n2\r\n00:01:02,5 --> "
         "01:00:00,000\r\nBye\r\n",
         {{1000, 2500, "Hello\nthere"}, {62500, 3600000, "Bye"}}},
        {"no numbers, dots, a position after the time, no blank line before the next number",
         "00:00:01.000 --> 00:00:02.000 X1:10 X2:20\nOne\n7\n00:00:03,000 --> 00:00:04,000\nTwo",
         {{1000, 2000, "One"}, {3000, 4000, "Two"}}},
        {"bad times are passed over with their text",
         "1\n00:00:01,000 --> 00:00:0x,000\nLost\n\n2\n00:61:00,000 --> 00:62:00,000\nLost too\n\n"
         "3\n00:00:05,000 --> 00:00:04,000\nBackwards\n\n4\n00:00:06,000 --> 00:00:07,000\nKept\n",
         {{6000, 7000, "Kept"}}},
        {"binary junk around a cue, control characters dropped",
         junk +
             "\n\n00:00:01,000 --> 00:00:02,000\nA\x01"
             "B\n\n" +
             junk,
         {{1000, 2000, "AB"}}},
        {"out of order: sorted by start",
         "00:00:05,000 --> 00:00:06,000\nLate\n\n00:00:01,000 --> 00:00:02,000\nEarly\n",
         {{1000, 2000, "Early"}, {5000, 6000, "Late"}}},
        {"empty", "", {}},
        {"only junk", junk, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_srt(c.file), c.cues) << c.name;
}

TEST(Subtitles, Utf8IsKeptAndAnythingElseIsReadAsLatin1) {
    EXPECT_EQ(subtitle_text_utf8("\xEF\xBB\xBF"
                                 "caf\xC3\xA9"),
              "caf\xC3\xA9");  // BOM dropped
    // The byte E9 followed by a space is no valid UTF-8, so the text is converted byte by byte,
    // and E9 becomes C3 A9.
    EXPECT_EQ(subtitle_text_utf8("caf\xE9 \xE0 No\xEBl"), "caf\xC3\xA9 \xC3\xA0 No\xC3\xABl");
    EXPECT_EQ(subtitle_text_utf8("\xC3"), "\xC3\x83");  // a cut sequence is not UTF-8
    // The conversion happens inside parse_srt: FC comes out as C3 BC and DF as C3 9F. The literal
    // is split because a following "e" would be read as another hex digit of the escape.
    const std::vector<Cue> cues = parse_srt("00:00:01,000 --> 00:00:02,000\nGr\xFC\xDF"
                                            "e\n");
    ASSERT_EQ(cues.size(), 1u);
    EXPECT_EQ(cues[0].text, "Gr\xC3\xBC\xC3\x9F"
                            "e");
}

TEST(Subtitles, TheCueShownAtATime) {
    // A cue covers its start but not its end: A is there at 1000 and gone at 2000. Where the two
    // overlap, as at 1500, their texts are joined by a line break in list order.
    const std::vector<Cue> cues = {{1000, 2000, "A"}, {1500, 3000, "B"}};
    EXPECT_EQ(cue_text_at(cues, 999), "");
    EXPECT_EQ(cue_text_at(cues, 1000), "A");
    EXPECT_EQ(cue_text_at(cues, 1500), "A\nB");
    EXPECT_EQ(cue_text_at(cues, 2000), "B");
    EXPECT_EQ(cue_text_at(cues, 3000), "");
}

TEST(Subtitles, RichTextKeepsItalicAndBoldOnly) {
    // Kept tags come out in lower case, other tags vanish while their content stays, and a "<"
    // that opens no complete tag is escaped as text.
    EXPECT_EQ(cue_html("<i>Hi</i> & <B>you</B>\n<font color=\"red\">x</font> a<b"),
              "<i>Hi</i> &amp; <b>you</b><br>x a&lt;b");
    EXPECT_EQ(cue_html("<script>alert(1)</script>"), "alert(1)");
}

TEST(Subtitles, TheFileBesideTheFilm) {
    // The process id keeps test runs going on at the same time out of each other's folder.
    const std::filesystem::path dir =
        std::filesystem::path(::testing::TempDir()) / ("corvimo-srt-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string film = (dir / "my film.avi").string();
    EXPECT_EQ(subtitles_beside(film), std::nullopt);
    // The temporary stream closes at the end of this statement, so the text is on disk before it
    // is read back.
    std::ofstream(dir / "my film.srt") << "00:00:01,000 --> 00:00:02,000\nA\n";
    EXPECT_EQ(subtitles_beside(film), (dir / "my film.srt").string());
    const std::optional<std::vector<Cue>> cues = read_srt_file((dir / "my film.srt").string());
    ASSERT_TRUE(cues);
    EXPECT_EQ(cues->size(), 1u);
    // No value means the file could not be read, which differs from the empty list that parse_srt
    // gives for an empty file.
    EXPECT_EQ(read_srt_file((dir / "none.srt").string()), std::nullopt);
    EXPECT_EQ(read_srt_file(dir.string()), std::nullopt) << "a folder is no file";
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace corvimo::test
