// window_cpu FILM [WIDTHxHEIGHT]: what the player window costs in processor time, playing and
// paused. Opens the window on FILM, presses Play, dismisses the "buffer address" box (and makes
// the window WIDTH x HEIGHT, when given, so that the picture is scaled), and measures the
// process's user + system time over wall time for 5 s of playing and, after pausing, 5 s paused.
// Prints "window_playing_percent: P" and "window_paused_percent: P". Run it under Xvfb
// (xvfb-run).
#include <sys/resource.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <cstdio>

#include "audio/audio_library.h"
#include "audio/audio_thread.h"
#include "shell/commands.h"
#include "shell/player_window.h"

namespace {

struct Sample {
    double cpu_s;
    double wall_s;
};

Sample now() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    const double cpu =
        u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6;
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    return {cpu, wall};
}

double percent(Sample a, Sample b) { return (b.cpu_s - a.cpu_s) / (b.wall_s - a.wall_s) * 100; }

}  // namespace

int main(int argc, char** argv) {
    using namespace corvimo;
    int width = 0, height = 0;
    if (argc < 2 || argc > 3 ||
        (argc == 3 &&
         (std::sscanf(argv[2], "%dx%d", &width, &height) != 2 || width <= 0 || height <= 0))) {
        std::fprintf(stderr, "usage: window_cpu FILM [WIDTHxHEIGHT]\n");
        return 2;
    }
    WindowOptions options;
    options.path = argv[1];
    options.audio_available = load_audio_library();
    if (options.audio_available) install_audio_thread();
    options.quit = [] { QCoreApplication::exit(0); };
    int qt_argc = 1;
    QApplication app(qt_argc, argv);
    PlayerWindow window(std::move(options));
    window.show();

    Sample marks[4];
    QTimer box_watch;
    QObject::connect(&box_watch, &QTimer::timeout, [&] {
        for (QMessageBox* box : window.findChildren<QMessageBox*>()) {
            if (!box->isVisible()) continue;
            box->button(QMessageBox::Ok)->click();
            box_watch.stop();
            if (width > 0) window.resize(width, height);
            QTimer::singleShot(1000, [&] { marks[0] = now(); });
            QTimer::singleShot(6000, [&] {
                marks[1] = now();
                window.action(CMD_PAUSE)->trigger();
            });
            QTimer::singleShot(8000, [&] { marks[2] = now(); });
            QTimer::singleShot(13000, [&] {
                marks[3] = now();
                QCoreApplication::exit(0);
            });
        }
    });
    QTimer::singleShot(500, [&] {
        window.action(CMD_PLAY)->trigger();
        box_watch.start(50);
    });
    const int status = QApplication::exec();
    std::printf("window_playing_percent: %.2f\nwindow_paused_percent: %.2f\n",
                percent(marks[0], marks[1]), percent(marks[2], marks[3]));
    return status;
}
