#include "tests/support/scriptedserver.h"

#include <QFile>
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <iterator>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <pthread.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace TestSupport {

ScriptStep sendRaw(const QByteArray& bytes)
{
    return {ScriptStep::Kind::Send, bytes};
}
ScriptStep expect(const QByteArray& prefix)
{
    return {ScriptStep::Kind::Expect, prefix};
}
ScriptStep expectExactly(const QByteArray& line)
{
    return {ScriptStep::Kind::ExpectExactly, line};
}
ScriptStep receiveUntilDot()
{
    return {ScriptStep::Kind::ReceiveUntilDot, {}};
}
ScriptStep readAny()
{
    return {ScriptStep::Kind::ReadAny, {}};
}
ScriptStep holdUntilOpened(std::shared_ptr<Gate> gate)
{
    return {ScriptStep::Kind::HoldUntilOpened, {}, std::move(gate)};
}
ScriptStep respondToAll(const QByteArray& reply)
{
    return {ScriptStep::Kind::RespondToAll, reply + "\r\n"};
}
ScriptStep closeConnection()
{
    return {ScriptStep::Kind::CloseConnection, {}};
}
ScriptStep drop()
{
    return {ScriptStep::Kind::Drop, {}};
}
ScriptStep stall()
{
    return {ScriptStep::Kind::Stall, {}};
}

ScriptStep sendUntilClosed(const QByteArray& bytes)
{
    return {ScriptStep::Kind::SendUntilClosed, bytes};
}

namespace {

// Short, so that the destructor's stop request is seen at once.
constexpr int pollSliceMs = 20;
// How long an orderly close waits for the client to close its side.
constexpr auto closeGrace = std::chrono::seconds(5);

QString sslErrors()
{
    QStringList texts;
    while (const unsigned long code = ERR_get_error()) {
        char text[256];
        ERR_error_string_n(code, text, sizeof text);
        texts.append(QString::fromUtf8(text));
    }
    return texts.join(QStringLiteral("; "));
}

// A listening or bound socket on 127.0.0.1 with a port chosen by the kernel.
int bindLoopback(quint16& port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw std::runtime_error("test server: socket() failed");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        throw std::runtime_error("test server: cannot bind to 127.0.0.1");
    }
    port = ntohs(address.sin_port);
    return fd;
}

int protocolVersion(TlsVersion version)
{
    switch (version) {
    case TlsVersion::Tls1_1:
        return TLS1_1_VERSION;
    case TlsVersion::Tls1_2:
        return TLS1_2_VERSION;
    case TlsVersion::Tls1_3:
        return TLS1_3_VERSION;
    }
    return TLS1_2_VERSION;
}

// Takes no ticket, however well it decrypts: the client gets a full handshake and a new one.
SSL_TICKET_RETURN ignoreEveryTicket(SSL*, SSL_SESSION*, const unsigned char*, size_t,
                                    SSL_TICKET_STATUS, void*)
{
    return SSL_TICKET_RETURN_IGNORE_RENEW;
}

QString describe(const ScriptStep& step)
{
    static const char* const names[] = {
        "send",    "expect",          "expectExactly",  "receiveUntilDot",
        "readAny", "holdUntilOpened", "respondToAll",   "closeConnection",
        "drop",    "stall",           "sendUntilClosed"};
    static_assert(std::size(names) == int(ScriptStep::Kind::SendUntilClosed) + 1);
    QString text = QString::fromLatin1(names[int(step.kind)]);
    if (!step.text.isEmpty())
        text += QStringLiteral(" \"%1\"").arg(QString::fromUtf8(step.text.trimmed()));
    return text;
}

} // namespace

// One accepted client, over TLS or in clear; every wait gives way to the stop request.
struct ScriptedServer::Connection {
    enum class Result { Ok, Closed, Stopped, Error };

    Connection(int socket, const std::atomic<bool>& stopFlag) : fd(socket), stop(stopFlag) {}
    ~Connection()
    {
        if (ssl)
            SSL_free(ssl);
        closeSocket();
    }

    int fd;
    const std::atomic<bool>& stop;
    SSL* ssl = nullptr;
    QByteArray buffer;
    qsizetype readPos = 0;
    QString error;

    void closeSocket()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }

    Result wait(short events)
    {
        for (;;) {
            if (stop)
                return Result::Stopped;
            pollfd p{fd, events, 0};
            const int ready = ::poll(&p, 1, pollSliceMs);
            if (ready > 0)
                return Result::Ok;
            if (ready < 0 && errno != EINTR) {
                error = QString::fromLocal8Bit(std::strerror(errno));
                return Result::Error;
            }
        }
    }

    // After a failed SSL call: what to wait for, or how the connection ended.
    Result sslOutcome(int ret)
    {
        const int savedErrno = errno;
        switch (SSL_get_error(ssl, ret)) {
        case SSL_ERROR_WANT_READ:
            return wait(POLLIN);
        case SSL_ERROR_WANT_WRITE:
            return wait(POLLOUT);
        case SSL_ERROR_ZERO_RETURN:
            return Result::Closed;
        case SSL_ERROR_SYSCALL:
            if (savedErrno == 0 || savedErrno == ECONNRESET || savedErrno == EPIPE) {
                ERR_clear_error();
                return Result::Closed;
            }
            error = QString::fromLocal8Bit(std::strerror(savedErrno));
            return Result::Error;
        default:
            if (ERR_GET_REASON(ERR_peek_error()) == SSL_R_UNEXPECTED_EOF_WHILE_READING) {
                ERR_clear_error();
                return Result::Closed;
            }
            error = sslErrors();
            return Result::Error;
        }
    }

    Result handshake()
    {
        for (;;) {
            ERR_clear_error();
            errno = 0;
            const int ret = SSL_accept(ssl);
            if (ret == 1)
                return Result::Ok;
            if (const Result r = sslOutcome(ret); r != Result::Ok)
                return r;
        }
    }

    Result write(QByteArrayView data)
    {
        qsizetype done = 0;
        while (done < data.size()) {
            if (stop)
                return Result::Stopped;
            if (ssl) {
                size_t written = 0;
                ERR_clear_error();
                errno = 0;
                const int ret =
                    SSL_write_ex(ssl, data.data() + done, size_t(data.size() - done), &written);
                if (ret == 1)
                    done += qsizetype(written);
                else if (const Result r = sslOutcome(ret); r != Result::Ok)
                    return r;
                continue;
            }
            const ssize_t sent =
                ::send(fd, data.data() + done, size_t(data.size() - done), MSG_NOSIGNAL);
            if (sent >= 0) {
                done += sent;
            } else if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
                if (const Result r = wait(POLLOUT); r != Result::Ok)
                    return r;
            } else {
                return errno == EPIPE || errno == ECONNRESET ? Result::Closed : Result::Error;
            }
        }
        return Result::Ok;
    }

    // Appends at least one byte to the buffer.
    Result readSome()
    {
        if (readPos > 0 && readPos == buffer.size()) {
            buffer.resize(0);
            readPos = 0;
        } else if (readPos > 64 * 1024) {
            buffer.remove(0, readPos);
            readPos = 0;
        }
        char chunk[16 * 1024];
        for (;;) {
            if (stop)
                return Result::Stopped;
            if (ssl) {
                size_t got = 0;
                ERR_clear_error();
                errno = 0;
                const int ret = SSL_read_ex(ssl, chunk, sizeof chunk, &got);
                if (ret == 1) {
                    buffer.append(chunk, qsizetype(got));
                    return Result::Ok;
                }
                if (const Result r = sslOutcome(ret); r != Result::Ok)
                    return r;
                continue;
            }
            const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
            if (got > 0) {
                buffer.append(chunk, got);
                return Result::Ok;
            }
            if (got == 0)
                return Result::Closed;
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                return errno == ECONNRESET ? Result::Closed : Result::Error;
            if (const Result r = wait(POLLIN); r != Result::Ok)
                return r;
        }
    }

    // The next line with its line end.
    Result readLine(QByteArray& line)
    {
        qsizetype scanned = readPos;
        for (;;) {
            const qsizetype end = buffer.indexOf('\n', scanned);
            if (end >= 0) {
                line = buffer.sliced(readPos, end + 1 - readPos);
                readPos = end + 1;
                return Result::Ok;
            }
            scanned = buffer.size() - readPos; // relative: readSome may move the data
            if (const Result r = readSome(); r != Result::Ok)
                return r;
            scanned += readPos;
        }
    }
};

ScriptedServer::ScriptedServer(const ServerIdentity& identity, Script script, int connections)
    : ScriptedServer(identity, TlsVersion::Tls1_2, std::move(script), connections)
{}

ScriptedServer::ScriptedServer(const ServerIdentity& identity, TlsVersion version, Script script,
                               int connections, Resumption resumption)
    : ScriptedServer(std::optional<ServerIdentity>(identity), version, std::move(script),
                     connections, resumption)
{}

ScriptedServer::ScriptedServer(NoTls, Script script, int connections)
    : ScriptedServer(std::optional<ServerIdentity>(), TlsVersion::Tls1_2, std::move(script),
                     connections, Resumption::Accepted)
{}

ScriptedServer::ScriptedServer(std::optional<ServerIdentity> identity, TlsVersion version,
                               Script script, int connections, Resumption resumption)
    : m_identity(std::move(identity)), m_version(version), m_resumption(resumption),
      m_script(std::move(script)), m_connections(connections)
{
    m_listener = bindLoopback(m_port);
    if (::listen(m_listener, 8) != 0) {
        ::close(m_listener);
        throw std::runtime_error("test server: listen() failed");
    }
    m_thread = std::thread([this] { run(); });
}

ScriptedServer::~ScriptedServer()
{
    m_stop = true;
    m_thread.join();
    ::close(m_listener);
}

void Gate::open()
{
    std::lock_guard lock(m_mutex);
    m_opened = true;
    m_changed.notify_all();
}

bool Gate::waitOpened(const std::atomic<bool>& stop, std::chrono::milliseconds limit)
{
    const auto until = std::chrono::steady_clock::now() + limit;
    std::unique_lock lock(m_mutex);
    // In slices, so that a stop request is seen soon.
    while (!m_opened && !stop && std::chrono::steady_clock::now() < until)
        m_changed.wait_for(lock, std::chrono::milliseconds(pollSliceMs));
    return m_opened;
}

bool ScriptedServer::waitUntilDone(std::chrono::milliseconds limit)
{
    std::unique_lock lock(m_mutex);
    return m_doneChanged.wait_for(lock, limit, [this] { return m_done; }) &&
           m_accepted == m_connections;
}

QList<QByteArray> ScriptedServer::transcript() const
{
    std::lock_guard lock(m_mutex);
    return m_transcript;
}

QList<QByteArray> ScriptedServer::messages() const
{
    std::lock_guard lock(m_mutex);
    return m_messages;
}

QStringList ScriptedServer::failures() const
{
    std::lock_guard lock(m_mutex);
    return m_failures;
}

int ScriptedServer::connectionsAccepted() const
{
    std::lock_guard lock(m_mutex);
    return m_accepted;
}

void ScriptedServer::fail(const QString& text)
{
    std::lock_guard lock(m_mutex);
    m_failures.append(text);
}

void ScriptedServer::run()
{
    // The client's own protection against SIGPIPE is under test, so the process must not
    // ignore it; blocked in this thread only, a write to a vanished client just fails.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);

    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context(nullptr, SSL_CTX_free);
    if (m_identity) {
        context.reset(SSL_CTX_new(TLS_server_method()));
        const int version = protocolVersion(m_version);
        // OpenSSL 3 refuses TLS 1.1 above security level 0, whatever the version bounds say.
        if (context && m_version == TlsVersion::Tls1_1)
            SSL_CTX_set_security_level(context.get(), 0);
        const bool ready =
            context && SSL_CTX_set_min_proto_version(context.get(), version) == 1 &&
            SSL_CTX_set_max_proto_version(context.get(), version) == 1 &&
            SSL_CTX_use_certificate_chain_file(
                context.get(), QFile::encodeName(m_identity->certFile).constData()) == 1 &&
            SSL_CTX_use_PrivateKey_file(context.get(),
                                        QFile::encodeName(m_identity->keyFile).constData(),
                                        SSL_FILETYPE_PEM) == 1;
        if (ready && m_resumption == Resumption::Refused) {
            SSL_CTX_set_session_cache_mode(context.get(), SSL_SESS_CACHE_OFF);
            SSL_CTX_set_session_ticket_cb(context.get(), nullptr, ignoreEveryTicket, nullptr);
        }
        if (!ready) {
            fail(QStringLiteral("cannot set up TLS: %1").arg(sslErrors()));
            m_stop = true;
        }
    }

    for (int served = 0; served < m_connections && !m_stop; ++served) {
        int fd = -1;
        while (!m_stop && fd < 0) {
            pollfd p{m_listener, POLLIN, 0};
            if (::poll(&p, 1, pollSliceMs) > 0)
                fd = ::accept4(m_listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        }
        if (fd < 0)
            break;
        {
            std::lock_guard lock(m_mutex);
            ++m_accepted;
        }
        Connection connection(fd, m_stop);
        if (context) {
            connection.ssl = SSL_new(context.get());
            SSL_set_fd(connection.ssl, fd);
            if (const auto r = connection.handshake(); r != Connection::Result::Ok) {
                if (r != Connection::Result::Stopped)
                    fail(QStringLiteral("connection %1: TLS handshake failed: %2")
                             .arg(served + 1)
                             .arg(r == Connection::Result::Closed ? QStringLiteral("client left")
                                                                  : connection.error));
                continue;
            }
        }
        serve(connection);
    }

    std::lock_guard lock(m_mutex);
    m_done = true;
    m_doneChanged.notify_all();
}

void ScriptedServer::serve(Connection& c)
{
    using Kind = ScriptStep::Kind;
    using Result = Connection::Result;
    int stepNumber = 0;
    QString where;

    auto failHere = [&](const QString& what) {
        fail(QStringLiteral("%1: %2").arg(where, what));
    };
    auto ended = [&](Result r) {
        if (r == Result::Closed)
            failHere(QStringLiteral("the client closed the connection"));
        else if (r == Result::Error)
            failHere(c.error);
    };
    // A client line without its line end, checked for CR LF.
    auto strip = [&](const QByteArray& line) {
        if (!line.endsWith("\r\n"))
            failHere(QStringLiteral("line without CR LF: \"%1\"").arg(QString::fromUtf8(line)));
        return line.endsWith("\r\n") ? line.chopped(2) : line.chopped(1);
    };
    auto record = [&](const QByteArray& line) {
        std::lock_guard lock(m_mutex);
        m_transcript.append(line);
    };
    // Reads client lines into the transcript until the client closes; each gets `reply`.
    auto readToEnd = [&](const QByteArray& reply, bool unexpected) {
        QByteArray line;
        while (c.readLine(line) == Result::Ok) {
            const QByteArray text = strip(line);
            record(text);
            if (unexpected)
                failHere(QStringLiteral("unexpected line \"%1\"").arg(QString::fromUtf8(text)));
            if (!reply.isEmpty() && c.write(reply) != Result::Ok)
                return;
        }
    };

    for (const ScriptStep& step : m_script) {
        ++stepNumber;
        where = QStringLiteral("step %1 (%2)").arg(stepNumber).arg(describe(step));
        QByteArray line;
        switch (step.kind) {
        case Kind::Send:
            if (const Result r = c.write(step.text); r != Result::Ok)
                return ended(r);
            break;
        case Kind::Expect:
        case Kind::ExpectExactly: {
            if (const Result r = c.readLine(line); r != Result::Ok)
                return ended(r);
            const QByteArray text = strip(line);
            record(text);
            const bool matches =
                step.kind == Kind::Expect ? text.startsWith(step.text) : text == step.text;
            if (!matches)
                failHere(QStringLiteral("the client sent \"%1\"").arg(QString::fromUtf8(text)));
            break;
        }
        case Kind::ReceiveUntilDot: {
            QByteArray message;
            for (;;) {
                if (const Result r = c.readLine(line); r != Result::Ok)
                    return ended(r);
                if (strip(line) == ".")
                    break;
                message += line;
            }
            std::lock_guard lock(m_mutex);
            m_messages.append(message);
            break;
        }
        case Kind::ReadAny:
            if (c.readPos < c.buffer.size()) {
                c.readPos = c.buffer.size();
            } else if (const Result r = c.readSome(); r != Result::Ok) {
                return ended(r);
            } else {
                c.readPos = c.buffer.size();
            }
            break;
        case Kind::HoldUntilOpened:
            if (!step.gate->waitOpened(m_stop, generousIdleLimit)) {
                if (!m_stop)
                    failHere(QStringLiteral("the test never opened the gate"));
                return;
            }
            break;
        case Kind::RespondToAll:
            return readToEnd(step.text, false);
        case Kind::CloseConnection: {
            if (c.ssl)
                SSL_shutdown(c.ssl);
            ::shutdown(c.fd, SHUT_WR);
            // Closing with unread input would send a reset that can overtake the last
            // reply, so wait (a while) for the client to close its side.
            const auto until = std::chrono::steady_clock::now() + closeGrace;
            while (!m_stop && std::chrono::steady_clock::now() < until) {
                pollfd p{c.fd, POLLIN, 0};
                char scrap[4096];
                if (::poll(&p, 1, pollSliceMs) > 0 && ::recv(c.fd, scrap, sizeof scrap, 0) <= 0)
                    break;
            }
            return;
        }
        case Kind::Drop:
            c.closeSocket();
            return;
        case Kind::Stall:
            return readToEnd({}, false);
        case Kind::SendUntilClosed:
            if (c.write(step.text) != Result::Ok)
                return;
            break;
        }
        if (m_stop)
            return;
    }
    where = QStringLiteral("after the script");
    readToEnd({}, true);
}

LoopbackPort::LoopbackPort(bool listening)
{
    m_socket = bindLoopback(m_port);
    if (listening && ::listen(m_socket, 8) != 0) {
        ::close(m_socket);
        throw std::runtime_error("test server: listen() failed");
    }
}

LoopbackPort::~LoopbackPort()
{
    ::close(m_socket);
}

} // namespace TestSupport
