// The directory chooser of the settings dialog: Qt's own folder dialog, in which a typed
// directory that does not exist yet can be chosen; it is created, with all missing parents,
// after the user confirmed it.
#pragma once

#include <QFileDialog>
#include <QString>
#include <functional>
#include <optional>

namespace Settings {

class DirectoryChooser : public QFileDialog {
public:
    DirectoryChooser(QWidget* parent, const QString& startDirectory);

    // Asked before a missing directory is created; the default asks with a message box.
    std::function<bool(const QString& question)> confirm;
    // Told when a confirmed directory cannot be created; the default shows a message box.
    std::function<void(const QString& message)> warn;

    void accept() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_acceptButton = nullptr;
};

// Shows a DirectoryChooser modally; the chosen directory as the dialog gives it (without a
// trailing separator, native separators), nothing when it was cancelled.
[[nodiscard]] std::optional<QString> chooseDirectory(QWidget* parent,
                                                     const QString& startDirectory);

} // namespace Settings
