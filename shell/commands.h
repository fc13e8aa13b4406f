#pragma once
// The player's command table, option toggles and tap-to-pause, as any front end calls them: the
// window and the headless player run every command through these handlers.
#include <atomic>
#include <optional>
#include <string>

namespace corvimo {

inline constexpr int CMD_EXIT = 40002;
inline constexpr int CMD_PLAY = 40004;
inline constexpr int CMD_ROTATE = 40005;
inline constexpr int CMD_AUDIO = 40006;
inline constexpr int CMD_PAUSE = 40007;
inline constexpr int CMD_STOP = 40008;
inline constexpr int CMD_OPEN = 40010;
inline constexpr int CMD_DOUBLE_SIZE = 40011;
inline constexpr int CMD_CLEAN_VIDEO = 40012;
inline constexpr int CMD_KEEPALIVE = 40013;
inline constexpr int CMD_FORWARD = 40014;
inline constexpr int CMD_BACK = 40015;
inline constexpr int CMD_FAST_FORWARD = 40016;

// What the front end does for the commands: its menu, its open-file dialog, its window.
class CommandHost {
public:
    virtual ~CommandHost() = default;
    virtual void check_menu_item(int command, bool checked) = 0;
    virtual void grey_menu_item(int command) = 0;
    // The open-file dialog ("Open File", filter "Video files (*.avi)"): the chosen path, or
    // nothing when it was cancelled.
    virtual std::optional<std::string> choose_file() = 0;
    // Exit: the window goes; the front end then calls window_destroyed().
    virtual void destroy_window() = 0;
};

// Runs one command of the table on the window thread; false for a command not in the table.
bool handle_command(int command, CommandHost& host);

// Negates flag and checks the command's menu item when the flag is now set.
void toggle_option(int command, std::atomic<bool>& flag, CommandHost& host);

// A tap (button press) anywhere on the window: pause or resume.
void tap();

// Window creation: greys Clean Video (and Audio, unchecked, when the audio module is missing) and
// loads path unless it is empty. A path too long for current_path is refused: false, and the
// UI's status text says so.
bool window_created(const std::string& path, bool audio_available, CommandHost& host);
// Window destruction: the playback and the reader end and are waited for.
void window_destroyed();

}  // namespace corvimo
