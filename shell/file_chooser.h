#pragma once
// The open-file dialog, behind an interface so that tests can stand in for the user.
#include <QString>
#include <optional>

class QWidget;

namespace corvimo {

class FileChooser {
public:
    virtual ~FileChooser() = default;
    // Asks for a film (or its subtitles), starting from start; the chosen path, or nothing when
    // cancelled.
    virtual std::optional<QString> choose(QWidget* owner, const QString& start) = 0;
};

// "Open File", filters "Video files (*.avi)" and "Subtitles (*.srt)".
class DialogFileChooser final : public FileChooser {
public:
    std::optional<QString> choose(QWidget* owner, const QString& start) override;
};

}  // namespace corvimo
