// The message boxes that the windows and the online update raise, by kind. The desktop
// program shows them with QMessageBox; tests record them.
#pragma once

#include <QString>
#include <functional>

namespace Platform {

enum class MessageKind {
    Error,
    Warning,
    Information,
    Question, // Yes and No
};

// Shows a message box; true for OK or Yes.
using ShowMessageBox =
    std::function<bool(MessageKind kind, const QString& caption, const QString& text)>;

} // namespace Platform
