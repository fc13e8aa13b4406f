/*
 * Asks for a file with Qt's dialog and turns the empty string it returns on cancel into an empty
 * optional.
 */
#include "shell/file_chooser.h"

#include <QFileDialog>

namespace corvimo {

std::optional<QString> DialogFileChooser::choose(QWidget* owner, const QString& start) {
    const QString path =
        QFileDialog::getOpenFileName(owner, QStringLiteral("Open File"), start,
                                     QStringLiteral("Video files (*.avi);;Subtitles (*.srt)"));
    if (path.isEmpty()) return std::nullopt;
    return path;
}

}  // namespace corvimo
