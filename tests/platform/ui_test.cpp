/*
 * Checks that HeadlessUi logs each call as a UiCall instead of needing a screen or a user. The
 * tests make calls, then read the log back: for its contents and order, for pixels that outlive
 * the caller's buffer, and for calls made by two threads at once.
 */
#include "platform/ui.h"

#include <gtest/gtest.h>

#include <thread>

namespace corvimo {
namespace {

using Kind = UiCall::Kind;

TEST(HeadlessUi, RecordsEveryCallInOrderAndAnswersTheBoxAtOnce) {
    HeadlessUi ui;
    const uint16_t pixels[6] = {1, 2, 3, 4, 5, 0xFFFF};
    ui.set_status_text("cannot open film.avi");
    ui.set_preview(pixels, 3, 2);
    ui.invalidate_and_repaint();
    ui.message_box("-1234", "buffer address");  // returns: nobody has to press OK
    ui.show_command_bar(false);
    ui.show_command_bar(true);
    ui.clear_preview();
    ui.message_box("cannot create decoder", "");
    ui.set_status_text("");

    std::vector<UiCall> expected = {
        {.kind = Kind::SetStatusText, .text = "cannot open film.avi"},
        {.kind = Kind::SetPreview, .width = 3, .height = 2, .pixels = {1, 2, 3, 4, 5, 0xFFFF}},
        {.kind = Kind::InvalidateAndRepaint},
        {.kind = Kind::MessageBox, .text = "-1234", .caption = "buffer address"},
        {.kind = Kind::ShowCommandBar, .show = false},
        {.kind = Kind::ShowCommandBar, .show = true},
        {.kind = Kind::ClearPreview},
        {.kind = Kind::MessageBox, .text = "cannot create decoder", .caption = ""},
        {.kind = Kind::SetStatusText, .text = ""},
    };
    EXPECT_EQ(ui.calls(), expected);
    // Has to follow calls(), since taking the list leaves the log empty.
    EXPECT_EQ(ui.take_calls(), expected);
    EXPECT_TRUE(ui.calls().empty());
}

TEST(HeadlessUi, CopiesThePreviewPixels) {
    HeadlessUi ui;
    std::vector<uint16_t> pixels(4 * 3, 7);
    ui.set_preview(pixels.data(), 4, 3);
    // Same size, so the vector overwrites its storage in place; a log that kept only the pointer
    // would now show 9s.
    pixels.assign(pixels.size(), 9);  // the caller frees or reuses its buffer
    std::vector<UiCall> calls = ui.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].pixels, std::vector<uint16_t>(12, 7));
}

TEST(HeadlessUi, TakesCallsFromSeveralThreads) {
    HeadlessUi ui;
    std::thread playback([&] {
        for (int i = 0; i < 500; ++i) ui.show_command_bar(i % 2 == 0);
    });
    for (int i = 0; i < 500; ++i) ui.invalidate_and_repaint();
    // Joined before the log is read, so that all 500 + 500 calls are in it.
    playback.join();
    std::vector<UiCall> calls = ui.calls();
    ASSERT_EQ(calls.size(), 1000u);
    bool next_show = true;  // the playback thread's calls keep their own order
    for (const UiCall& call : calls) {
        // How the two threads interleave is not fixed, so only the playback thread's true, false,
        // true... sequence is checked.
        if (call.kind != Kind::ShowCommandBar) continue;
        EXPECT_EQ(call.show, next_show);
        next_show = !next_show;
    }
}

}  // namespace
}  // namespace corvimo
