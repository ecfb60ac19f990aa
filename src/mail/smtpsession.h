// The SMTP client's commands over one MailConnection.
//
// Life cycle: readGreeting() (220) → hello() (EHLO, or HELO when EHLO is refused) →
// authLogin() when offersAuthLogin() → mailFrom() → rcptTo() per recipient → data() → quit().
// A command answered with an unexpected code throws MailError carrying the server's reply:
// of kind RefusedTemporarily for a 4xx code, LoginRefused for the login's commands and for
// 530/535, Refused otherwise. A refused recipient or message first resets the transaction.
#pragma once

#include "mail/mailconnection.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QIODevice>
#include <functional>

namespace Mail {

struct SmtpReply {
    int code = 0;
    QByteArrayList lines; // the text of each line, after the code and its separator

    // "code text" of every line, joined by " / ", made safe to show.
    [[nodiscard]] QByteArray summary() const;
    // The identification the server gave an accepted message: the id after "queued as"
    // (Postfix: "250 2.0.0 Ok: queued as 4Xb3kL1zq9z7"), or the whole reply, made safe,
    // when it names none.
    [[nodiscard]] QByteArray queueId() const;
};

class SmtpSession {
public:
    explicit SmtpSession(MailConnection& connection) : m_connection(connection) {}

    void readGreeting();
    // EHLO with `clientName`; on a negative reply HELO. Keeps the EHLO capabilities.
    void hello(const QByteArray& clientName);
    [[nodiscard]] bool offersAuthLogin() const { return m_authLogin; }
    // AUTH LOGIN: 334, user name (235 or 334), password (235). Never logs the password.
    void authLogin(const QByteArray& userName, const QByteArray& password);
    void mailFrom(const QByteArray& address);
    // Accepts 250 and 251.
    void rcptTo(const QByteArray& address);
    // DATA (354), the message as `message` gives it (CR LF lines, dot-stuffed, ending with
    // CR LF), then "." (250). Gives the reply that accepted the message. When `message`
    // fails to read (-1), the connection is closed without the "." and MailError of kind
    // FileUnreadable thrown. `beforeEnd` is called once the whole message went out, just
    // before the "." after which the server may have taken it, whether or not its reply
    // comes. `message` is read on a thread of its own, one piece ahead of what goes out
    // (mail/readahead.h); nothing else may touch it until data() returns. The callbacks
    // run on the calling thread.
    SmtpReply data(QIODevice& message, const TransferProgress& progress,
                   const std::function<void()>& beforeEnd = {});
    void reset();
    void quit();

private:
    // Whether a refusal of the command refuses the login.
    enum class Refusal { Command, Login };
    SmtpReply readReply();
    SmtpReply command(QByteArrayView line, std::initializer_list<int> expected, Reason what,
                      QByteArrayView logAs = {}, Refusal refusal = Refusal::Command);
    [[noreturn]] void refuse(Reason what, const SmtpReply& reply,
                             Refusal refusal = Refusal::Command);
    void resetQuietly();

    MailConnection& m_connection;
    bool m_authLogin = false;
};

// The most lines one reply may have; EHLO replies run to a dozen or two.
inline constexpr int MaxReplyLines = 256;

} // namespace Mail
