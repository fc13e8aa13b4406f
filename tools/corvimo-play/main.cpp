// corvimo-play: plays a film without a window, through the real engine, onto a headless display
// surface and with sound through wave output (SDL_AUDIODRIVER=dummy or disk where there is no
// sound card), following a script of commands, and reports what happened.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "audio/audio_library.h"
#include "audio/audio_thread.h"
#include "platform/display.h"
#include "platform/png_writer.h"
#include "platform/sync.h"
#include "platform/ui.h"
#include "playback/film_loading.h"
#include "playback/playback_thread.h"
#include "playback/player_state.h"
#include "shell/commands.h"
#include "tools/corvimo-play/report.h"
#include "tools/corvimo-play/script.h"
#include "tools/corvimo-play/trace.h"

using namespace corvimo;

namespace {

constexpr const char* USAGE =
    "usage: corvimo-play [--script \"CMDS\"] [--snapshot-at FRAME:PNG]... [--report] [--trace "
    "OUT]\n"
    "                    [--] FILE\n"
    "  CMDS: commands separated by ';': play pause stop ff back forward rotate double audio\n"
    "        keepalive clean, open PATH, wait MS, wait-end, quit\n";

// One --snapshot-at request: the frame to keep and the PNG path it is written to after the script
// has ended.
struct Snapshot {
    int frame = 0;
    std::string png;
};

// script and trace are optional so that an option not given differs from one given an empty value;
// without a script, main uses its default one.
struct Options {
    std::optional<std::string> script;
    std::vector<Snapshot> snapshots;
    bool report = false;
    std::optional<std::string> trace;
    std::string file;
};

// Prints the message and returns 2, the exit status for wrong usage and for a film that cannot be
// loaded, so main can return the call itself.
int fail(const std::string& message) {
    std::cerr << "corvimo-play: " << message << "\n";
    return 2;
}

// Splits at the first colon, so the path may hold more of them: "12:a:b.png" is frame 12 and the
// path "a:b.png". An empty path gives nullopt.
std::optional<Snapshot> parse_snapshot(const std::string& text) {
    const size_t colon = text.find(':');
    if (colon == std::string::npos || colon + 1 >= text.size()) return std::nullopt;
    Snapshot s;
    const char* end = text.data() + colon;
    auto [rest, failure] = std::from_chars(text.data(), end, s.frame);
    // from_chars reports an empty or overflowing number as a failure, rest != end catches trailing
    // characters as in "12x:a.png", and the sign test is needed because a minus parses for an int.
    if (failure != std::errc() || rest != end || s.frame < 0) return std::nullopt;
    s.png = text.substr(colon + 1);
    return s;
}

// Fills options from the command line, or returns the error to print.
std::string parse_arguments(int argc, char** argv, Options& options) {
    bool options_ended = false;  // after "--" every argument is a FILE
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (options_ended) {
            if (!options.file.empty()) return "more than one FILE given";
            options.file = arg;
        } else if (arg == "--") {
            options_ended = true;
        } else if (arg == "--report") {
            options.report = true;
        } else if (arg == "--script" || arg == "--snapshot-at" || arg == "--trace") {
            // The next argument is taken as the value whatever it looks like, even when it starts
            // with dashes.
            if (i + 1 >= argc) return arg + " needs a value";
            const std::string value = argv[++i];
            if (arg == "--script") {
                options.script = value;
            } else if (arg == "--trace") {
                options.trace = value;
            } else if (std::optional<Snapshot> s = parse_snapshot(value)) {
                options.snapshots.push_back(*s);
            } else {
                return "--snapshot-at takes FRAME:PNG, not \"" + value + "\"";
            }
        } else if (arg.size() > 1 && arg[0] == '-' && options.file.empty()) {
            // Reached only before a FILE was given; after one, an unknown dash argument counts as
            // a second FILE. A lone "-" is too short for this branch and becomes the FILE.
            return "unknown option " + arg;
        } else if (options.file.empty()) {
            options.file = arg;
        } else {
            return "more than one FILE given";
        }
    }
    // An empty text means success, and main goes by that.
    return options.file.empty() ? "no FILE given" : "";
}

// SIGINT and SIGTERM end the program through its quit path: the handler only writes the signal's
// number into a pipe; a watcher thread reads it, stops the playback and has the script end.
int signal_pipe[2] = {-1, -1};
// 0 until the watcher has read a signal, then its number; the script loop, the waits and the exit
// status all go by it.
std::atomic<int> quit_signal{0};

// Runs in signal context, where locking or notifying is not allowed but write is. SIGINT and
// SIGTERM are small non-zero numbers, so they fit the byte and differ from the 0 that ends the
// watcher.
void on_signal(int number) {
    const unsigned char byte = static_cast<unsigned char>(number);
    [[maybe_unused]] ssize_t n = write(signal_pipe[1], &byte, 1);
}

// Owns the pipe, the watcher thread and the two signal handlers for as long as it lives. The
// thread handles one byte and then ends, whether that byte came from a signal or from the
// destructor.
class SignalWatcher {
public:
    SignalWatcher() {
        // Without a pipe no handler is installed, so the signals keep the action they had and the
        // destructor has no thread to join.
        if (pipe(signal_pipe) != 0) return;
        opened_ = true;
        watcher_.start([](std::stop_token) {
            unsigned char byte = 0;
            // A read cut short by a signal is tried again; any other failure leaves byte at 0 and
            // ends the thread.
            while (read(signal_pipe[0], &byte, 1) < 0 && errno == EINTR) {
            }
            if (byte == 0) return;  // the program ends by itself
            // Stored before the notify, so that wait_unless_quit finds it set when it wakes and
            // returns without waiting out its time.
            quit_signal = byte;
            player.paused = false;
            player.stop_requested = true;
            engine_wakeup.notify();
        });
        struct sigaction action {};
        action.sa_handler = on_signal;
        sigemptyset(&action.sa_mask);
        // The handlers go in last, once the pipe they write to exists.
        sigaction(SIGINT, &action, nullptr);
        sigaction(SIGTERM, &action, nullptr);
    }
    ~SignalWatcher() {
        // The default actions come back before the pipe is closed, so that a later signal does not
        // write to a closed descriptor.
        signal(SIGINT, SIG_DFL);
        signal(SIGTERM, SIG_DFL);
        if (!opened_) return;
        // The thread sits in a blocking read, so a byte has to wake it before the join. The pipe
        // is closed only after the join, as the thread reads from it.
        const unsigned char end = 0;
        [[maybe_unused]] ssize_t n = write(signal_pipe[1], &end, 1);
        watcher_.join();
        close(signal_pipe[0]);
        close(signal_pipe[1]);
    }

private:
    bool opened_ = false;
    Worker watcher_;
};

// Waits ms milliseconds, or less when a signal ends the program.
void wait_unless_quit(uint32_t ms) {
    const uint32_t start = tick_count();
    for (;;) {
        // Taken before quit_signal is tested: a signal arriving between the test and a later
        // ticket would go unnoticed until the time ran out.
        const Wakeup::Ticket ticket = engine_wakeup.ticket();
        // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10
        // is 32 ms.
        const uint32_t elapsed = tick_count() - start;
        if (quit_signal != 0 || elapsed >= ms) return;
        engine_wakeup.wait(ticket, ms - elapsed);
    }
}

// The window's part, without a window: menu marks are kept, the dialog answers with the path of
// the script's open command.
class HeadlessHost final : public CommandHost {
public:
    void check_menu_item(int, bool) override {}
    void grey_menu_item(int) override {}
    std::optional<std::string> choose_file() override { return next_path; }
    void destroy_window() override { destroyed = true; }

    // Set by run_script before each command it passes on, since choose_file may be asked while
    // that command is handled.
    std::optional<std::string> next_path;
    bool destroyed = false;
};

// The reason the UI last gave for not showing a film; empty when it shows one.
std::string status_text(const HeadlessUi& ui) {
    // The last status call wins, so an empty text set later clears an earlier reason.
    std::string text;
    for (const UiCall& call : ui.calls())
        if (call.kind == UiCall::Kind::SetStatusText) text = call.text;
    return text;
}

// Maps a script command to the menu command handle_command takes. The two waits have none;
// run_script carries them out itself, so their 0 is not passed on.
int command_for(ScriptCommand::Kind kind) {
    using K = ScriptCommand::Kind;
    switch (kind) {
    case K::play: return CMD_PLAY;
    case K::pause: return CMD_PAUSE;
    case K::stop: return CMD_STOP;
    case K::ff: return CMD_FAST_FORWARD;
    case K::back: return CMD_BACK;
    case K::forward: return CMD_FORWARD;
    case K::rotate: return CMD_ROTATE;
    case K::double_size: return CMD_DOUBLE_SIZE;
    case K::audio: return CMD_AUDIO;
    case K::keepalive: return CMD_KEEPALIVE;
    case K::clean: return CMD_CLEAN_VIDEO;
    case K::open: return CMD_OPEN;
    case K::quit: return CMD_EXIT;
    case K::wait:
    case K::wait_end: break;
    }
    return 0;
}

// The names written to the trace, spelled as in the script: double_size is "double" and wait_end
// is "wait-end".
const char* command_name(ScriptCommand::Kind kind) {
    using K = ScriptCommand::Kind;
    switch (kind) {
    case K::play: return "play";
    case K::pause: return "pause";
    case K::stop: return "stop";
    case K::ff: return "ff";
    case K::back: return "back";
    case K::forward: return "forward";
    case K::rotate: return "rotate";
    case K::double_size: return "double";
    case K::audio: return "audio";
    case K::keepalive: return "keepalive";
    case K::clean: return "clean";
    case K::open: return "open";
    case K::wait: return "wait";
    case K::wait_end: return "wait-end";
    case K::quit: return "quit";
    }
    return "";
}

// Runs the script; false when a file it opened could not be loaded. A command that fails says
// why on stderr. A signal ends it.
bool run_script(const std::vector<ScriptCommand>& script, HeadlessHost& host, const HeadlessUi& ui,
                Trace* trace) {
    bool all_loaded = true;
    for (const ScriptCommand& command : script) {
        // Checked before each command, so after a signal the rest of the script is dropped without
        // counting as a failed load.
        if (quit_signal != 0) break;
        if (trace) trace->event(std::string("command ") + command_name(command.kind));
        if (command.kind == ScriptCommand::Kind::wait) {
            wait_unless_quit(uint32_t(command.wait_ms));
        } else if (command.kind == ScriptCommand::Kind::wait_end) {
            wait_for_playback_thread();
        } else {
            host.next_path = command.path;
            const size_t calls_before = ui.calls().size();
            handle_command(command_for(command.kind), host);
            // An open that fails leaves the reason as the UI's status text (the film before it
            // may still be loaded, as after a path too long to take).
            const std::string why = ui.calls().size() > calls_before ? status_text(ui) : "";
            // Either sign is enough: no film is loaded, or the command left a reason while the
            // earlier film stayed. The script goes on afterwards, and only the result remembers
            // the failure.
            if (command.kind == ScriptCommand::Kind::open && (!film_loaded() || !why.empty())) {
                std::cerr << "corvimo-play: open " << command.path << ": "
                          << (why.empty() ? "the file was not loaded" : why) << "\n";
                all_loaded = false;
            } else if (command.kind == ScriptCommand::Kind::play && !film_loaded()) {
                // Only told on stderr; unlike a failed open it does not change the result.
                std::cerr << "corvimo-play: play: no film is loaded\n";
            }
        }
        // Once destroy_window was called, the commands left in the script are skipped.
        if (host.destroyed) break;
    }
    return all_loaded;
}

// The boxes a window would have shown, other than the one at every playback start.
void tell_message_boxes(const HeadlessUi& ui) {
    for (const UiCall& call : ui.calls())
        if (call.kind == UiCall::Kind::MessageBox && call.caption != "buffer address")
            std::cerr << "corvimo-play: message box \"" << call.caption << "\": " << call.text
                      << "\n";
}

}  // namespace

// Checks the arguments and the script before anything is started, then plays the film and writes
// what was asked for. Exit status: 2 for usage or loading, 1 for an output that failed, 128 plus
// the number after a signal during the run, otherwise 0.
int main(int argc, char** argv) {
    Options options;
    const std::string error = parse_arguments(argc, argv, options);
    if (!error.empty()) return fail(error + "\n" + USAGE);
    std::string script_error;
    const auto script = parse_script(options.script.value_or("play; wait-end; quit"), script_error);
    if (!script) return fail("bad script: " + script_error);

    SignalWatcher signals;
    // Declared before report, which is given a pointer to it, so the trace is destroyed after the
    // report.
    std::optional<Trace> trace;
    if (options.trace) trace.emplace(*options.trace);
    HeadlessDisplay display;
    HeadlessUi ui;
    PlayReport report(display);
    if (trace) report.trace_to(&*trace);
    // The frames are asked for before the film is loaded, so that none can be shown before the
    // report knows to keep it.
    for (const Snapshot& s : options.snapshots) report.snapshot_at(s.frame);
    // These point at locals of main, so both ways out below call window_destroyed while the
    // objects still exist.
    services.ui = &ui;
    services.display = &display;
    services.observer = &report;
    display.open();

    const bool audio_available = load_audio_library();
    install_audio_thread();
    HeadlessHost host;
    window_created(options.file, audio_available, host);
    if (!film_loaded()) {
        // Read before window_destroyed, so that no status text set during the shutdown can take
        // the place of the reason.
        const std::string why = status_text(ui);
        window_destroyed();
        return fail(why.empty() ? "cannot load \"" + options.file + "\"" : why);
    }
    const bool all_loaded = run_script(*script, host, ui, trace ? &*trace : nullptr);
    window_destroyed();
    display.close();
    tell_message_boxes(ui);

    int status = all_loaded ? 0 : 2;
    // Finished after the shutdown, so events from it can still be in the trace.
    if (trace && !trace->finish()) {
        std::cerr << "corvimo-play: cannot write the trace " << *options.trace << ": "
                  << std::strerror(errno) << "\n";
        // An earlier failure keeps its status: a failed open stays 2 even when an output fails as
        // well.
        status = status ? status : 1;
    }
    for (const Snapshot& s : options.snapshots) {
        const SurfacePicture* pixels = report.snapshot(s.frame);
        // Null when playback never showed the frame, for example because it lies past the end; the
        // other snapshots are still written.
        if (!pixels) {
            std::cerr << "corvimo-play: frame " << s.frame << " was never shown; no " << s.png
                      << "\n";
            status = status ? status : 1;
        } else if (!write_png_rgb565(s.png, pixels->pixels.data(), pixels->width, pixels->height,
                                     pixels->width)) {
            std::cerr << "corvimo-play: cannot write " << s.png << "\n";
            status = status ? status : 1;
        }
    }
    if (options.report) {
        report.print(std::cout);
        // The flush brings a write error out here, while it can still change the exit status.
        if (!std::cout.flush()) {
            std::cerr << "corvimo-play: cannot write the report: " << std::strerror(errno) << "\n";
            status = status ? status : 1;
        }
    }
    // Comes after the outputs, so an interrupted run still writes its trace, snapshots and report.
    // The signal then overrides any other status: SIGINT, number 2, gives 130.
    if (quit_signal != 0) {
        std::cerr << "corvimo-play: ended by signal " << quit_signal << "\n";
        return 128 + quit_signal;
    }
    return status;
}
