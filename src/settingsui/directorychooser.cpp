/*
 * A folder dialog in which a typed directory that does not exist yet can be chosen and is then
 * created. The constructor opens at the nearest existing ancestor of the start directory and
 * preselects the missing rest; the event filter keeps the accept button enabled whatever Qt
 * decides; accept() asks through confirm, creates the directory and only then lets the dialog
 * close. chooseDirectory runs it modally and normalizes the result.
 */
#include "settingsui/directorychooser.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>

namespace Settings {

namespace {

// An empty start opens the home directory; a relative one is resolved against the working
// directory, and cleanPath folds "." and ".." parts.
QString absoluteDirectory(const QString& path)
{
    if (path.isEmpty())
        return QDir::homePath();
    return QDir::cleanPath(QFileInfo(QDir::fromNativeSeparators(path)).absoluteFilePath());
}

// Walks up one level at a time; a path that is its own parent (a root) ends the loop even when it
// is no directory. Example: "/home/u/exp/new" with only "/home/u" existing gives "/home/u".
QString nearestExistingDirectory(QString path)
{
    while (!QFileInfo(path).isDir()) {
        const QString parent = QFileInfo(path).path();
        if (parent == path)
            break;
        path = parent;
    }
    return path;
}

} // namespace

DirectoryChooser::DirectoryChooser(QWidget* parent, const QString& startDirectory)
    : QFileDialog(parent, QString::fromUtf8("Vyberte adresář"))
{
    // Only Qt's own dialog lets us confirm and create a typed directory before it closes.
    setOption(QFileDialog::DontUseNativeDialog);
    setOption(QFileDialog::ShowDirsOnly);
    setFileMode(QFileDialog::Directory);
    setLabelText(QFileDialog::LookIn, QString::fromUtf8("Hledat v:"));
    setLabelText(QFileDialog::FileName, QString::fromUtf8("Adresář:"));
    setLabelText(QFileDialog::Accept, QString::fromUtf8("Vybrat"));
    setLabelText(QFileDialog::Reject, QString::fromUtf8("Zrušit"));

    // The defaults are set here; as public members, callers may replace them.
    confirm = [this](const QString& question) {
        return QMessageBox::question(this, windowTitle(), question) == QMessageBox::Yes;
    };
    warn = [this](const QString& message) {
        QMessageBox::warning(this, windowTitle(), message);
    };

    // A start directory that does not exist yet is offered as the typed name, ready to be
    // created.
    const QString start = absoluteDirectory(startDirectory);
    const QString existing = nearestExistingDirectory(start);
    setDirectory(existing);
    // Example: start "/home/u/exp/new" and existing "/home/u" preselect "exp/new".
    if (existing != start)
        selectFile(QDir(existing).relativeFilePath(start));

    // Qt disables the accept button while the typed directory does not exist; here such a
    // name is a request to create it.
    if (auto* buttons = findChild<QDialogButtonBox*>()) {
        // Without an Open-role button the dialog keeps Qt's own enabling.
        m_acceptButton = buttons->button(QDialogButtonBox::Open);
        if (m_acceptButton) {
            m_acceptButton->setEnabled(true);
            m_acceptButton->installEventFilter(this);
        }
    }
}

bool DirectoryChooser::eventFilter(QObject* watched, QEvent* event)
{
    // Qt disables the button again on each edit, so it is re-enabled each time; the event still
    // goes on to the base filter.
    if (watched == m_acceptButton && event->type() == QEvent::EnabledChange &&
        !m_acceptButton->isEnabled())
        m_acceptButton->setEnabled(true);
    return QFileDialog::eventFilter(watched, event);
}

void DirectoryChooser::accept()
{
    const QStringList files = selectedFiles();
    // Only the first selection is checked; declining or a failed mkpath returns before the base
    // accept, so the dialog stays open. mkpath also creates missing parents.
    if (!files.isEmpty() && !QFileInfo::exists(files.constFirst())) {
        const QString directory = QDir::toNativeSeparators(files.constFirst());
        if (!confirm(QString::fromUtf8("Adresář\n%1\nneexistuje. Vytvořit?").arg(directory)))
            return;
        if (!QDir().mkpath(files.constFirst())) {
            warn(QString::fromUtf8("Adresář\n%1\nnelze vytvořit.").arg(directory));
            return;
        }
    }
    QFileDialog::accept();
}

std::optional<QString> chooseDirectory(QWidget* parent, const QString& startDirectory)
{
    DirectoryChooser chooser(parent, startDirectory);
    if (chooser.exec() != QDialog::Accepted)
        return std::nullopt;
    const QStringList files = chooser.selectedFiles();
    if (files.isEmpty())
        return std::nullopt;
    // cleanPath drops a trailing separator; StoreTo adds it back with withTrailingSeparator.
    return QDir::toNativeSeparators(QDir::cleanPath(files.constFirst()));
}

} // namespace Settings
