// corvimo: the player window. The whole command line is the path of the film to load at start.
#include <QApplication>
#include <cstdio>

#include "audio/audio_library.h"
#include "audio/audio_thread.h"
#include "shell/command_line.h"
#include "shell/player_window.h"

int main(int argc, char** argv) {
    using namespace corvimo;
    WindowOptions options;
    options.path = command_line_path(argc, argv);
    if (const std::optional<std::string> answer = command_line_answer(options.path)) {
        std::fputs(answer->c_str(), stdout);
        return 0;
    }
    options.audio_available = load_audio_library();
    if (options.audio_available) install_audio_thread();
    options.quit = [] { QCoreApplication::exit(0); };

    // Qt is given no arguments: every word of the command line belongs to the path.
    int qt_argc = 1;
    char* qt_argv[] = {argv[0], nullptr};
    QApplication app(qt_argc, qt_argv);
    QApplication::setApplicationName(QStringLiteral("corvimo"));
    QApplication::setOrganizationName(QStringLiteral("Corvimo"));
    QApplication::setDesktopFileName(QStringLiteral("corvimo"));

    PlayerWindow window(std::move(options));
    window.show();
    return QApplication::exec();
}
