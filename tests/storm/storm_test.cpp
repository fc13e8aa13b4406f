// Thousands of random commands from the window's thread, among good and damaged films, with Open
// and Exit (the window goes and a new one comes), while the engine's threads run: no crash, no
// deadlock (a step that does not return ends the test), no thread, file or timer left behind,
// and a player that still plays a film from its first frame to its last afterwards.
#include <dirent.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>

#include "engine_fixture.h"
#ifdef CORVIMO_STORM_AUDIO
#include "audio/audio_library.h"
#include "audio/audio_thread.h"
#endif
#include "decoder/decoder_exit.h"
#include "playback/playback_thread.h"
#include "shell/commands.h"
#include "storm_films.h"
#include "storm_parts.h"

#ifdef CORVIMO_STORM_AUDIO
// SDL keeps a few small allocations of its audio start-up until SDL_Quit, which the player never
// calls: they are SDL's, not leaks of the player.
extern "C" const char* __lsan_default_suppressions() { return "leak:libSDL2\n"; }
#endif

namespace corvimo::test {
namespace {

#if defined(__SANITIZE_THREAD__)
constexpr bool THREAD_SANITIZER = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool THREAD_SANITIZER = true;
#else
constexpr bool THREAD_SANITIZER = false;
#endif
#else
constexpr bool THREAD_SANITIZER = false;
#endif

// Commands in a run: CORVIMO_STORM_COMMANDS, or as many as take about a minute.
int storm_length() {
    if (const char* n = std::getenv("CORVIMO_STORM_COMMANDS")) return std::max(std::atoi(n), 1);
    return THREAD_SANITIZER ? 3000 : 5000;
}

uint32_t storm_seed() {
    if (const char* s = std::getenv("CORVIMO_STORM_SEED"))
        return uint32_t(std::strtoul(s, nullptr, 0));
    return 20240611u;
}

int entries_in(const char* dir) {
    int n = 0;
    if (DIR* d = opendir(dir)) {
        while (readdir(d)) ++n;
        closedir(d);
    }
    return n;
}
int open_files() { return entries_in("/proc/self/fd"); }
int threads_running() { return entries_in("/proc/self/task"); }

// The decoder ends the process on a stream outside its subset: say which film did it.
void tell_decoder_exit(int code) {
    std::fprintf(stderr, "storm: decoder exit %d on %s\n", code, current_path().c_str());
}

enum class Move { command, tap, open, exit, wait, unknown };

struct Pick {
    const char* name;
    int weight;
    Move move;
    int command = 0;
};

const Pick PICKS[] = {
    {"play", 16, Move::command, CMD_PLAY},
    {"pause", 5, Move::command, CMD_PAUSE},
    {"tap", 5, Move::tap},
    {"stop", 5, Move::command, CMD_STOP},
    {"ff", 8, Move::command, CMD_FAST_FORWARD},
    {"forward", 6, Move::command, CMD_FORWARD},
    {"back", 6, Move::command, CMD_BACK},
    {"rotate", 3, Move::command, CMD_ROTATE},
    {"double", 3, Move::command, CMD_DOUBLE_SIZE},
    {"clean", 1, Move::command, CMD_CLEAN_VIDEO},
    {"audio", 2, Move::command, CMD_AUDIO},
    {"keepalive", 3, Move::command, CMD_KEEPALIVE},
    {"open", 9, Move::open, CMD_OPEN},
    {"exit", 2, Move::exit, CMD_EXIT},
    {"wait", 3, Move::wait},
    {"unknown", 1, Move::unknown, CMD_EXIT + 100},
};

class StormTest : public ::testing::Test {
protected:
    void SetUp() override {
        films =
            make_storm_films(11, {"empty", "directory", "missing", "path_300", "large_frames_60000",
                                  "field_frame_count_zero", "no_video_chunks", "idx1_all_past_end",
                                  "idx1_all_at_each_other", "nested_hdrl_20000", "stream_100_video",
                                  "base_absolute"});
        ASSERT_GT(films.hostile.size(), 30u) << "the hostile-file generator failed";
        observer = std::make_unique<StormObserver>(films.frame_counts, faults);
        previous_exit = set_decoder_exit_handler(tell_decoder_exit);
    }
    void TearDown() override {
        close_player();
        queue_flush();
        services = PlayerServices{};
        audio_hooks = AudioThreadHooks{};
        player.opt_rotate = player.opt_double = player.opt_keepalive = false;
        player.opt_clean_video = player.fast_forward = player.paused = false;
        player.opt_audio = true;
        set_decoder_exit_handler(previous_exit);
    }

    // A new window: its display and UI, the engine's services, then the film if any.
    void create_window(const std::string& path) {
        if (window) retired.push_back(std::move(window->ui));
        window = std::make_unique<StormWindow>();
        services.ui = window->ui.get();
        services.display = &window->display;
        services.observer = observer.get();
        services.tick_source = [this] { return clock.now(); };
        services.pause_settle_ms = 2;
        services.start_keepalive_timer = [this] { return timers.start(); };
        services.kill_keepalive_timer = [this](int id) { timers.kill(id); };
        window_created(path, audio_available, host);
        window->display.open();
    }
    // The window goes as a front end lets it go.
    void destroy_window() {
        window_destroyed();
        window->display.close();
        services = PlayerServices{};
    }

    // What the UI was told by a load of path that has just returned on this thread.
    void check_load(const std::string& path, const std::string& path_before) {
        const std::vector<UiCall> calls = window->ui->take_calls();
        if (path.empty()) return;
        const bool loaded = film_loaded();
        const UiCall* status = nullptr;
        const UiCall* picture = nullptr;
        for (const UiCall& call : calls) {
            if (call.kind == UiCall::Kind::SetStatusText) status = &call;
            if (call.kind == UiCall::Kind::SetPreview || call.kind == UiCall::Kind::ClearPreview)
                picture = &call;
        }
        const std::string where = "load of " + path;
        if (utf8_length(path) > CURRENT_PATH_CHARACTERS) {
            // Refused before anything was loaded: the film loaded before stays.
            EXPECT_EQ(current_path(), path_before) << where;
            EXPECT_TRUE(status && status->text.find("longer than") != std::string::npos) << where;
            stats.refused += 1;
            return;
        }
        auto [outcome, first] = outcomes.emplace(path, loaded);
        EXPECT_EQ(outcome->second, loaded) << where << ": loaded once, refused another time";
        ASSERT_TRUE(status) << where << ": the UI heard nothing";
        if (loaded) {
            stats.loaded += 1;
            EXPECT_EQ(status->text, "") << where;
            int w = player.frame_width, h = player.frame_height;
            if (player.opt_rotate) std::swap(w, h);
            ASSERT_TRUE(picture && picture->kind == UiCall::Kind::SetPreview) << where;
            EXPECT_EQ(picture->width, w) << where;
            EXPECT_EQ(picture->height, h) << where;
        } else {
            stats.refused += 1;
            EXPECT_NE(status->text.find(path), std::string::npos) << where << ": " << status->text;
            EXPECT_TRUE(picture && picture->kind == UiCall::Kind::ClearPreview) << where;
        }
        (void)first;
    }

    int distinct(bool loaded) const {
        int n = 0;
        for (const auto& [path, outcome] : outcomes) n += outcome == loaded;
        return n;
    }

    static int utf8_length(const std::string& s) {
        int n = 0;
        for (unsigned char c : s) n += (c & 0xC0) != 0x80;
        return n;
    }

    const Pick& choose() {
        int total = 0;
        for (const Pick& p : PICKS) total += p.weight;
        int r = int(random() % uint32_t(total));
        for (const Pick& p : PICKS) {
            if (r < p.weight) return p;
            r -= p.weight;
        }
        return PICKS[0];
    }
    // A film for Open or a new window: mostly damaged ones; sometimes none (a cancelled dialog,
    // a window started without a file).
    std::optional<std::string> choose_path() {
        const uint32_t r = random() % 100;
        if (r < 5) return std::nullopt;
        if (r < 40) return films.good[random() % films.good.size()].path;
        return films.hostile[random() % films.hostile.size()].path;
    }

    void storm(int length) {
        StepWatchdog watchdog(THREAD_SANITIZER ? 120 : 40);
        create_window(films.good[0].path);
        check_load(films.good[0].path, "");
        for (int step = 0; step < length; ++step) {
            const Pick& pick = choose();
            const std::optional<std::string> path = choose_path();
            const bool takes_path = pick.move == Move::open || pick.move == Move::exit;
            watchdog.begin(step, pick.name, takes_path ? path.value_or("") : "");
            const std::string path_before = current_path();
            host.path = path;
            switch (pick.move) {
            case Move::command:
            case Move::open: handle_command(pick.command, host); break;
            case Move::unknown: EXPECT_FALSE(handle_command(pick.command, host)); break;
            case Move::tap: tap(); break;
            case Move::exit:
                handle_command(pick.command, host);
                EXPECT_TRUE(host.destroyed);
                host.destroyed = false;
                destroy_window();
                check_quiet();
                create_window(path.value_or(""));
                break;
            case Move::wait: let_play(step, 1 + int(random() % 16)); break;
            }
            watchdog.end();
            stats.count(pick.name);
            if (takes_path && path) {
                check_load(*path, path_before);
            } else {
                window->ui->take_calls();  // what a playback told the UI: nothing to keep
            }
            // Every third command comes just after a frame, the others at once.
            if (random() % 3 == 0) let_play(step, 1);
        }
        destroy_window();
    }

    // Lets the playback under way decode frames more frames, or fewer if it ends first; returns
    // at once when nothing plays or the playback is paused. A playback that neither decodes a
    // frame nor ends within the time-out has hung: the step fails, and the storm goes on.
    void let_play(int step, int frames) {
        const auto timeout = std::chrono::seconds(THREAD_SANITIZER ? 60 : 20);
        for (int i = 0; i < frames && observer->running() != 0 && !player.paused; ++i) {
            const Progress progress = observer->wait_for_frame(timeout);
            if (progress == Progress::over) return;
            if (progress == Progress::hung) {
                ADD_FAILURE() << "step " << step << ": the playback of " << current_path()
                              << " has neither decoded a frame nor ended in " << timeout.count()
                              << " s";
                return;
            }
        }
    }

    // After a window has gone: nothing of the engine runs, the queue is whole.
    void check_quiet() {
        EXPECT_EQ(player.playback_thread_id, 0u);
        EXPECT_EQ(player.reader_thread_id, 0u);
        EXPECT_EQ(observer->running(), 0);
        EXPECT_EQ(timers.live(), 0);
        expect_queue_consistent();
    }

    // After the storm, the player plays an undamaged film from its first frame to its last.
    void check_plays(const StormFilm& film) {
        create_window(film.path);
        ASSERT_TRUE(film_loaded());
        if (audio_available && !player.opt_audio) handle_command(CMD_AUDIO, host);  // with sound
        window->ui->take_calls();
        const int ended = observer->ended();
        ASSERT_TRUE(handle_command(CMD_PLAY, host));
        ASSERT_TRUE(wait_until([&] { return observer->ended() > ended; }, 120000));
        wait_for_playback_thread();
        const std::vector<int> frames = observer->last_playback();
        std::vector<int> expected(size_t(film.frame_count));
        for (int i = 0; i < film.frame_count; ++i) expected[size_t(i)] = i;
        EXPECT_EQ(frames, expected);
        EXPECT_EQ(observer->last_reason(), EndReason::end_of_file);
        EXPECT_TRUE(film_loaded());  // reloaded at the end, as after every playback
        destroy_window();
    }

    // The storm, then a whole play of final_film.
    void run_storm(const StormFilm& final_film) {
        const int files_before = open_files();
        const int threads_before = threads_running();
        const auto start = std::chrono::steady_clock::now();
        const int length = storm_length();
        storm(length);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        check_quiet();

        for (const std::string& fault : faults.all()) ADD_FAILURE() << fault;
        EXPECT_EQ(timers.bad_kills(), 0);
        EXPECT_EQ(observer->started(), observer->ended());
        EXPECT_GT(observer->started(), length / 50);
        EXPECT_GT(stats.loaded, length / 100);
        EXPECT_GT(stats.refused, length / 100);
        EXPECT_GT(observer->ends(EndReason::end_of_file), 0);
        EXPECT_GT(observer->ends(EndReason::stop), 0);

        check_plays(final_film);
        // A window whose film cannot be opened lets the last film go: every file is closed.
        create_window(temp_path("missing.avi"));
        destroy_window();
        EXPECT_FALSE(film_loaded());
        EXPECT_EQ(open_files(), files_before);
        EXPECT_TRUE(wait_until([&] { return threads_running() == threads_before; }, 10000))
            << threads_running() << " threads, " << threads_before << " before the storm";

        std::printf("storm: %d commands (seed %u) in %.1f s: %s; %d playbacks (%d to the end, %d "
                    "stopped, %d out of frames), %d frames decoded, %d loads, %d refusals, %zu "
                    "windows; of %zu films (%zu damaged) %d load, %d are refused\n",
                    length, storm_seed(), seconds, stats.summary().c_str(), observer->started(),
                    observer->ends(EndReason::end_of_file), observer->ends(EndReason::stop),
                    observer->ends(EndReason::no_more_frames), observer->decodes(), stats.loaded,
                    stats.refused, retired.size() + 1, films.frame_counts.size(),
                    films.hostile.size(), distinct(true), distinct(false));
    }

    StormFilms films;
    std::mt19937 random{storm_seed()};
    FaultList faults;
    std::unique_ptr<StormObserver> observer;
    KeepaliveTimers timers;
    FastClock clock{4};
    StormHost host;
    bool audio_available = false;
    std::unique_ptr<StormWindow> window;
    // UIs of windows gone: a message box thread they let go may still answer on one.
    std::vector<std::unique_ptr<HeadlessUi>> retired;
    std::map<std::string, bool> outcomes;  // by path: loaded or refused, the first time
    StormStats stats;
    DecoderExitHandler previous_exit = nullptr;
};

TEST_F(StormTest, ThousandsOfCommandsAmongDamagedFilmsWithAudioOff) {
    audio_hooks = AudioThreadHooks{};
    audio_available = false;
    run_storm(films.good[2]);
}

#ifdef CORVIMO_STORM_AUDIO
// The same with the audio thread: Audio on paces playbacks by the sound (SDL's dummy driver), and
// the Audio command turns it off and on.
TEST_F(StormTest, ThousandsOfCommandsAmongDamagedFilmsWithAudioOn) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    ASSERT_TRUE(load_audio_library());
    install_audio_thread();
    audio_available = true;
    player.opt_audio = true;
    // The last play is of the undamaged film the damaged ones are made from: it has sound.
    const StormFilm* sound = films.named("base_absolute");
    ASSERT_TRUE(sound);
    const uint64_t buffers = audio_report().audio_buffers;
    run_storm(*sound);
    EXPECT_GT(audio_report().audio_buffers, buffers) << "no sound was played";
}
#endif

}  // namespace
}  // namespace corvimo::test
