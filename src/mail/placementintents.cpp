/*
 * Keeps placement intents as a journal in a file in the directory, one line per entry: note()
 * appends a line, read() gives back the entries parsed from complete lines, and clear() removes
 * the file.
 */
#include "mail/placementintents.h"

#include "mail/mailerror.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace Mail {

PlacementIntents::PlacementIntents(QString directory) : m_directory(std::move(directory)) {}

std::vector<JournalEntry> PlacementIntents::read() const
{
    std::vector<JournalEntry> intents;
    QFile lines(file());
    // When the file cannot be opened, for example because it does not exist, there are no intents.
    if (!lines.open(QIODevice::ReadOnly))
        return intents;
    while (!lines.atEnd()) {
        const QByteArray line = lines.readLine();
        if (!line.endsWith('\n'))
            break; // the writer died in the middle of it
        // A line that parseJournalLine does not accept is skipped, and reading goes on with the
        // next one.
        if (auto intent = parseJournalLine(QByteArrayView(line).chopped(1)))
            intents.push_back(std::move(*intent));
    }
    return intents;
}

void PlacementIntents::note(const JournalEntry& intent)
{
    const QString path = file();
    // A line that a killed writer left unfinished is closed first, so that it cannot
    // swallow this one.
    const QByteArray line = '\n' + journalLine(intent);
    // O_APPEND puts every write at the file's end, and a new file is made readable and writable by
    // its owner only.
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    // The line goes out in one write call, and a short write counts as a failure.
    const bool written =
        fd >= 0 && ::write(fd, line.constData(), size_t(line.size())) == ssize_t(line.size());
    // errno is saved before close() can change it.
    const int error = errno;
    if (fd >= 0)
        ::close(fd);
    if (!written) {
        throw MailError(
            MailErrorKind::FileUnwritable,
            reason(Reason::FileUnwritable, path, QString::fromLocal8Bit(std::strerror(error))));
    }
}

void PlacementIntents::clear()
{
    QFile::remove(file());
}

} // namespace Mail
