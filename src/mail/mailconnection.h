// One mail protocol connection: the TLS stream plus the traffic log, line by line.
//
// Every line sent and received goes to the traffic log (when it is open), a line that
// carries a secret in the form the caller gives for the log. Network failures become
// MailError of their own kind (Unreachable, Certificate, Timeout, Network); the disconnection hook
// runs whenever a connection that stood goes down, however it went.
#pragma once

#include "mail/mailerror.h"
#include "mail/trafficlog.h"
#include "platform/tlsstream.h"

#include <QByteArray>
#include <QIODevice>
#include <functional>

namespace Mail {

// Progress of a message transfer, in either direction: begin once, then work for each
// chunk moved.
struct TransferProgress {
    std::function<void()> begin;
    std::function<void()> work;
};

class MailConnection {
public:
    MailConnection(Platform::TlsOptions options, TrafficLog& log,
                   std::function<void()> onDisconnected);

    void connect(const QByteArray& host, quint16 port);
    [[nodiscard]] bool isConnected() const;
    void close();

    // Sends one command line; CR LF is appended. `logAs` replaces the line in the traffic
    // log when it carries a secret.
    void sendLine(QByteArrayView line, QByteArrayView logAs = {});

    // One reply line without its line end. Reply lines are short by protocol; a longer one
    // is a broken or hostile server.
    [[nodiscard]] QByteArray readReplyLine();

    // One line of message data including its line end, or a piece of at most `maxLength`
    // bytes of a longer line (then without a line end). Valid until the next read.
    [[nodiscard]] QByteArrayView readDataLine(qsizetype maxLength);

    // Sends message data as it stands (already in protocol form).
    void sendData(QByteArrayView data);

private:
    template <typename Call> auto guarded(Call&& call);
    void logDataLines(QByteArrayView data);

    Platform::TlsStream m_stream;
    TrafficLog& m_log;
    std::function<void()> m_onDisconnected;
    QByteArray m_partialLogLine; // data sent but not yet logged: the start of a line
};

// Longest reply line accepted; RFC 5321 allows 512 bytes, real servers a little more.
inline constexpr qsizetype MaxReplyLine = 8192;

} // namespace Mail
