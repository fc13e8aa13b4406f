#pragma once
// The open-file dialog, behind an interface so that tests can stand in for the user.
#include <QString>
#include <optional>

class QWidget;

namespace corvimo {

class FileChooser {
public:
    virtual ~FileChooser() = default;
    // Asks for a film, starting from start; the chosen path, or nothing when cancelled.
    virtual std::optional<QString> choose(QWidget* owner, const QString& start) = 0;
};

// "Open File", filter "Video files (*.avi)".
class DialogFileChooser final : public FileChooser {
public:
    std::optional<QString> choose(QWidget* owner, const QString& start) override;
};

}  // namespace corvimo
