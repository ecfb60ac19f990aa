// The traffic log (Lumomail.log): every status event and every line sent and received on
// a mail connection, each with its date and time, appended to one file.
//
// Secrets never reach it: callers pass the redacted form of a line that carries a password.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

namespace Mail {

class TrafficLog {
public:
    explicit TrafficLog(QString filePath) : m_file(std::move(filePath)) {}

    // Opens the file for appending, creating it when missing; does nothing when open.
    // Throws MailError (FileUnwritable) naming the file and the reason when it cannot be opened.
    void open();
    // Flushes and closes; does nothing when closed.
    void close();
    [[nodiscard]] bool isOpen() const { return m_file.isOpen(); }

    // Each records one entry when the log is open and does nothing otherwise.
    void status(QByteArrayView text);
    void sent(QByteArrayView line);
    void received(QByteArrayView line);

private:
    void entry(QByteArrayView kind, QByteArrayView text);

    QFile m_file;
};

// Closes the log on every way out of a connection, also where no connection stood to report
// its end, so that a log switched off is not written to by a later connection.
struct TrafficLogCloser {
    TrafficLog& log;
    ~TrafficLogCloser() { log.close(); }
};

} // namespace Mail
