/*
 * Turns command numbers from any front end into changes of the shared player state and calls into
 * the playback code. Option commands flip an atomic flag and update the menu through CommandHost;
 * those that change the picture then reload the film. Opening a file requests a stop, waits for
 * the playback thread, and only then replaces current_path and loads.
 */
#include "shell/commands.h"

#include "platform/ui.h"
#include "playback/film_loading.h"
#include "playback/playback_thread.h"
#include "playback/player_state.h"
#include "playback/transport.h"

namespace corvimo {

namespace {
// Takes path as current_path, or says on the UI why not.
bool take_path(const std::string& path) {
    if (set_current_path(path)) return true;
    if (services.ui) {
        services.ui->set_status_text("The path is longer than " +
                                     std::to_string(CURRENT_PATH_CHARACTERS) +
                                     " characters; the file was not opened.");
        services.ui->invalidate_and_repaint();
    }
    return false;
}

// After Rotate, Double Size or Clean Video: a loaded film ends its playback and is loaded afresh,
// so the preview and the next playback use the new option.
void reload_for_option() {
    // With neither a film nor a playback thread there is nothing to redo, and load_file() is not
    // called.
    if (!film_loaded() && player.playback_thread_id == 0) return;
    player.stop_requested = true;
    load_file();
}

void open_command(CommandHost& host) {
    player.stop_requested = true;
    const std::optional<std::string> path = host.choose_file();
    if (!path) return;
    // The playback thread must have ended before current_path changes. A cancelled dialog returns
    // above this, with the stop already requested.
    wait_for_playback_thread();
    if (take_path(*path)) load_file();
}
}  // namespace

void toggle_option(int command, std::atomic<bool>& flag, CommandHost& host) {
    // Read and write are separate steps, so toggles of one flag must come from one thread.
    const bool now_set = !flag.load();
    flag = now_set;
    host.check_menu_item(command, now_set);
}

bool handle_command(int command, CommandHost& host) {
    switch (command) {
    case CMD_EXIT: host.destroy_window(); break;
    case CMD_PLAY: start_playback(); break;
    case CMD_ROTATE:
        // The flag flips before the reload, or the film would be loaded with the old setting.
        toggle_option(command, player.opt_rotate, host);
        reload_for_option();
        break;
    case CMD_AUDIO: toggle_option(command, player.opt_audio, host); break;
    case CMD_PAUSE: toggle_pause(); break;
    case CMD_STOP: stop_playback(); break;
    case CMD_OPEN: open_command(host); break;
    case CMD_DOUBLE_SIZE:
        toggle_option(command, player.opt_double, host);
        reload_for_option();
        break;
    case CMD_CLEAN_VIDEO:
        toggle_option(command, player.opt_clean_video, host);
        reload_for_option();
        break;
    case CMD_KEEPALIVE: toggle_option(command, player.opt_keepalive, host); break;
    case CMD_FORWARD: seek_relative(+10); break;
    case CMD_BACK: seek_relative(-10); break;
    case CMD_FAST_FORWARD: toggle_fast_forward(); break;
    default: return false;
    }
    return true;
}

void tap() { toggle_pause(); }

bool window_created(const std::string& path, bool audio_available, CommandHost& host) {
    if (!audio_available) {
        player.opt_audio = false;
        host.check_menu_item(CMD_AUDIO, false);
        host.grey_menu_item(CMD_AUDIO);
    }
    // No path counts as success; false means only that a path was refused.
    if (path.empty()) return true;
    if (!take_path(path)) return false;
    load_file();
    return true;
}

void window_destroyed() { close_player(); }

}  // namespace corvimo
