#include "platform/reasontexts.h"
#include "platform/tlssessions_openssl.h"
#include "platform/tlsstream.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <exception>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace Platform {

namespace {

using Clock = std::chrono::steady_clock;

constexpr qsizetype readChunk = 16 * 1024;
// OpenSSL's own read buffer with read-ahead: one system call takes whatever the socket holds
// up to this much, instead of a header and then a body for every record (mail servers write
// records of a few KiB: a 1 MiB message would cost a thousand calls).
constexpr int readAheadBytes = 128 * 1024;
// One SSL_write at most this big; a retry after WANT_WRITE must repeat the same length.
constexpr qsizetype writeChunk = 256 * 1024;

std::atomic<std::int64_t> waitedNanoseconds{0};

// Adds the time from its making to its end to the network wait time.
class WaitClock {
public:
    WaitClock() = default;
    WaitClock(const WaitClock&) = delete;
    WaitClock& operator=(const WaitClock&) = delete;
    ~WaitClock()
    {
        waitedNanoseconds +=
            std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - m_start).count();
    }

private:
    Clock::time_point m_start = Clock::now();
};

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// The OpenSSL error queue as "what: why" texts, emptying it.
QString sslErrors()
{
    QStringList texts;
    const char* func = nullptr;
    const char* data = nullptr;
    int flags = 0;
    while (const unsigned long code = ERR_get_error_all(nullptr, nullptr, &func, &data, &flags)) {
        const char* reason = ERR_reason_error_string(code);
        const char* what = func && *func ? func : ERR_lib_error_string(code);
        QString text = QStringLiteral("%1: %2").arg(QString::fromUtf8(what ? what : "OpenSSL"),
                                                    reason ? QString::fromUtf8(reason)
                                                           : QStringLiteral("error %1").arg(code));
        if (data && (flags & ERR_TXT_STRING) && *data)
            text += QStringLiteral(" (%1)").arg(QString::fromUtf8(data));
        texts.append(text);
    }
    return texts.join(QStringLiteral("; "));
}

// An X.509 name in one line ("CN=…, O=…"), as OpenSSL prints it.
QString nameText(const X509_NAME* name)
{
    BIO* out = BIO_new(BIO_s_mem());
    if (!out)
        return {};
    X509_NAME_print_ex(out, name, 0, XN_FLAG_ONELINE & ~ASN1_STRFLGS_ESC_MSB);
    char* data = nullptr;
    const long length = BIO_get_mem_data(out, &data);
    QString text = QString::fromUtf8(data, length);
    BIO_free(out);
    return text;
}

QString timeText(const ASN1_TIME* time)
{
    BIO* out = BIO_new(BIO_s_mem());
    if (!out)
        return {};
    ASN1_TIME_print(out, time);
    char* data = nullptr;
    const long length = BIO_get_mem_data(out, &data);
    QString text = QString::fromUtf8(data, length);
    BIO_free(out);
    return text;
}

// What the one who answers the practice's call needs of a refused certificate: the name
// expected, whom it was issued to and by, and when it is valid.
QString certificateFinding(SSL* ssl, const QByteArray& expectedName)
{
    QString finding =
        reasonSentence(Reason::CertificateFinding).arg(QString::fromLatin1(expectedName));
    // The server's own certificate is kept in the chain even when verification failed.
    const STACK_OF(X509)* chain = SSL_get_peer_cert_chain(ssl);
    const X509* leaf = chain && sk_X509_num(chain) > 0 ? sk_X509_value(chain, 0) : nullptr;
    if (!leaf)
        return finding + QStringLiteral("; ") + reasonSentence(Reason::CertificateMissing);
    return finding + QStringLiteral("; ") +
           reasonSentence(Reason::CertificateIssued)
               .arg(nameText(X509_get_subject_name(leaf)), nameText(X509_get_issuer_name(leaf)),
                    timeText(X509_get0_notBefore(leaf)), timeText(X509_get0_notAfter(leaf)));
}

bool isIpLiteral(const QByteArray& host)
{
    in6_addr address;
    return inet_pton(AF_INET, host.constData(), &address) == 1 ||
           inet_pton(AF_INET6, host.constData(), &address) == 1;
}

// Writing to a socket whose peer has gone raises SIGPIPE, which kills the process by
// default, and OpenSSL's socket BIO writes with plain write(). Ignoring SIGPIPE for the
// whole process would change behaviour for every other part of the program, so this BIO
// is OpenSSL's socket BIO with its write replaced by send(MSG_NOSIGNAL).
int sendNoSignal(BIO* bio, const char* data, int length)
{
    BIO_clear_retry_flags(bio);
    const int fd = static_cast<int>(BIO_get_fd(bio, nullptr));
    const ssize_t sent = ::send(fd, data, static_cast<size_t>(length), MSG_NOSIGNAL);
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        BIO_set_retry_write(bio);
    return static_cast<int>(sent);
}

BIO_METHOD* socketMethod()
{
    static BIO_METHOD* method = [] {
        const BIO_METHOD* base = BIO_s_socket();
        BIO_METHOD* m =
            BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK | BIO_TYPE_DESCRIPTOR,
                         "socket without SIGPIPE");
        if (m) {
            BIO_meth_set_write(m, sendNoSignal);
            BIO_meth_set_read(m, BIO_meth_get_read(base));
            BIO_meth_set_puts(m, BIO_meth_get_puts(base));
            BIO_meth_set_ctrl(m, BIO_meth_get_ctrl(base));
            BIO_meth_set_create(m, BIO_meth_get_create(base));
            BIO_meth_set_destroy(m, BIO_meth_get_destroy(base));
        }
        return m;
    }();
    return method;
}

void setKeepAlive(int fd)
{
    // A NAT box or firewall silently forgets an idle connection during a long POP3
    // download or a slow server's reply; probes notice that long before the idle limit.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
#ifdef TCP_KEEPIDLE
    const int idle = 60;
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
#endif
#ifdef TCP_KEEPINTVL
    const int interval = 15;
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
#endif
#ifdef TCP_KEEPCNT
    const int count = 4;
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
#endif
#ifdef SO_NOSIGPIPE
    ::setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on);
#endif
}

QString numericAddress(const addrinfo& info)
{
    char text[NI_MAXHOST] = {};
    if (::getnameinfo(info.ai_addr, info.ai_addrlen, text, sizeof text, nullptr, 0,
                      NI_NUMERICHOST) != 0)
        return QStringLiteral("?");
    return QString::fromLatin1(text);
}

// Where the trusted roots are read from, with each file's time and size, so that a root
// added or removed (the system's store updated, ca.pem replaced) makes a new context.
QByteArray trustKey(const QString& caFile)
{
    QByteArray key;
    const auto add = [&key](const QByteArray& path) {
        struct stat status {};
        const bool found = !path.isEmpty() && ::stat(path.constData(), &status) == 0;
        key += path + '\0';
        if (found) {
            key += QByteArray::number(qint64(status.st_mtim.tv_sec)) + '.' +
                   QByteArray::number(qint64(status.st_mtim.tv_nsec)) + '/' +
                   QByteArray::number(qint64(status.st_size));
        }
        key += '\0';
    };
    add(QFile::encodeName(caFile));
    const QByteArray file = qgetenv(X509_get_default_cert_file_env());
    add(file.isEmpty() ? QByteArray(X509_get_default_cert_file()) : file);
    const QByteArray directory = qgetenv(X509_get_default_cert_dir_env());
    add(directory.isEmpty() ? QByteArray(X509_get_default_cert_dir()) : directory);
    return key;
}

// Whether one of the `:`-separated directories holds a certificate under its subject hash
// ("5ad8a5d6.0"), as c_rehash and update-ca-certificates make them.
bool hasHashLinks(const QByteArray& directories)
{
    static const QRegularExpression hashName(QStringLiteral("^[0-9a-f]{8}\\.[0-9]+$"));
    for (const QByteArray& directory : directories.split(':')) {
        if (directory.isEmpty())
            continue;
        QDirIterator entries(QFile::decodeName(directory), QDir::Files | QDir::System);
        while (entries.hasNext()) {
            if (hashName.match(entries.nextFileInfo().fileName()).hasMatch())
                return true;
        }
    }
    return false;
}

// The system's roots. Where its certificate directory is hashed, a root is read from it
// when a chain needs it: parsing the whole bundle, some hundred certificates, takes tens of
// milliseconds of every process. The bundle is read whole where the directory is not
// hashed, and always when SSL_CERT_FILE names one.
void trustSystemRoots(SSL_CTX* context)
{
    const QByteArray fileFromEnvironment = qgetenv(X509_get_default_cert_file_env());
    const QByteArray directoryFromEnvironment = qgetenv(X509_get_default_cert_dir_env());
    const QByteArray directories = directoryFromEnvironment.isEmpty()
                                       ? QByteArray(X509_get_default_cert_dir())
                                       : directoryFromEnvironment;
    if (!fileFromEnvironment.isEmpty() || !hasHashLinks(directories)) {
        SSL_CTX_set_default_verify_paths(context);
        return;
    }
    X509_LOOKUP* lookup =
        X509_STORE_add_lookup(SSL_CTX_get_cert_store(context), X509_LOOKUP_hash_dir());
    if (lookup)
        X509_LOOKUP_add_dir(lookup, directories.constData(), X509_FILETYPE_PEM);
}

// A client context: TLS 1.2 or 1.3, the server's certificate verified against the system's
// roots and those of `caFile`. Even read on demand, the roots cost a lookup and a parse per
// chain, and `caFile` a parse: for a run of many small batches most of its own time. So the
// context is kept for the next connection with the same roots; the caller gets a reference
// of its own. Null with `kind` and `error` set when it cannot be made.
SSL_CTX* clientContext(const QString& caFile, NetError& kind, QString& error)
{
    static std::mutex mutex;
    static QByteArray cachedKey;
    static SSL_CTX* cached = nullptr; // kept for the process's life
    const QByteArray key = trustKey(caFile);
    const std::lock_guard lock(mutex);
    if (cached && key == cachedKey) {
        SSL_CTX_up_ref(cached);
        return cached;
    }
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    if (!context) {
        kind = NetError::Handshake;
        error = reasonSentence(Reason::TlsSetupFailed).arg(sslErrors());
        return nullptr;
    }
    // Nothing older than TLS 1.2, which a man in the middle could offer to weaken the
    // connection; no upper bound, so that a server that moves to TLS 1.3 alone is still
    // reached. The verification below is the same for both.
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    SSL_CTX_set_max_proto_version(context, 0);
    trustSystemRoots(context);
    if (!caFile.isEmpty() && QFile::exists(caFile) &&
        SSL_CTX_load_verify_locations(context, QFile::encodeName(caFile).constData(), nullptr) !=
            1) {
        kind = NetError::Certificate;
        error = reasonSentence(Reason::TrustedCertificatesUnreadable).arg(caFile, sslErrors());
        SSL_CTX_free(context);
        return nullptr;
    }
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
    TlsSessions::keepSessionsOf(context);
    if (cached)
        SSL_CTX_free(cached);
    cached = context;
    cachedKey = key;
    SSL_CTX_up_ref(context);
    return context;
}

} // namespace

struct TlsStream::Private {
    explicit Private(TlsOptions o) : options(std::move(o)) {}

    TlsOptions options;
    int fd = -1;
    SSL_CTX* context = nullptr;
    SSL* ssl = nullptr;
    bool tcpUp = false;       // "Connected." was reported, so "Disconnected." is owed
    bool established = false; // the handshake completed
    QByteArray host;
    quint16 port = 0;
    QByteArray sessionPeer; // "host:port", under which TLS sessions are kept

    // Received bytes not yet returned: buffer[readPos..]. Lines are handed out by moving
    // readPos, and the consumed front is dropped only now and then, so a long message
    // read line by line is not copied over and over.
    QByteArray buffer;
    qsizetype readPos = 0;
    qsizetype scanPos = 0; // no '\n' in buffer[readPos..scanPos)

    // A callback that throws inside OpenSSL's info callback is rethrown afterwards:
    // unwinding through C code is undefined.
    std::exception_ptr callbackError;
    QString lastTlsInfo;

    void status(const QString& text)
    {
        if (options.onStatus)
            options.onStatus(text);
    }

    [[noreturn]] void fail(NetError kind, const QString& message)
    {
        teardown();
        throw NetFailure(kind, message.toStdString());
    }

    // Drops the connection without TLS close_notify: used when the connection already
    // failed, where writing more could only hang or fail again.
    void teardown() noexcept
    {
        if (ssl)
            SSL_free(ssl);
        ssl = nullptr;
        if (context)
            SSL_CTX_free(context);
        context = nullptr;
        if (fd >= 0)
            ::close(fd);
        fd = -1;
        established = false;
        buffer.clear();
        readPos = scanPos = 0;
        lastTlsInfo.clear();
        callbackError = nullptr;
        ERR_clear_error();
        if (tcpUp) {
            tcpUp = false;
            try {
                status(QStringLiteral("Disconnected."));
            } catch (...) {
                // Already failing: the original error matters more.
            }
        }
    }

    QString peer() const
    {
        return QStringLiteral("%1:%2").arg(QString::fromLatin1(host)).arg(port);
    }

    // Waits until the socket is ready for `events`, pumping between slices. False when the
    // idle limit passed first.
    bool waitFor(short events)
    {
        const auto deadline = Clock::now() + options.idleLimit;
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0)
                return false;
            pollfd p{fd, events, 0};
            int ready = 0;
            {
                const WaitClock clock;
                ready = ::poll(
                    &p, 1,
                    static_cast<int>(
                        std::clamp(options.slice, std::chrono::milliseconds(1), left).count()));
            }
            if (ready > 0)
                return true;
            if (ready < 0 && errno != EINTR)
                fail(NetError::Io,
                     reasonSentence(Reason::WaitFailed).arg(peer(), systemError(errno)));
            if (options.pump)
                options.pump();
        }
    }

    void rethrowCallbackError()
    {
        if (callbackError) {
            auto error = std::exchange(callbackError, nullptr);
            std::rethrow_exception(error);
        }
    }

    static void infoCallback(const SSL* ssl, int where, int ret);
    void connectTcp();
    void handshake();
    void fill();
    [[noreturn]] void failTransfer(int sslError, int savedErrno, bool writing);
};

void TlsStream::Private::infoCallback(const SSL* ssl, int where, int ret)
{
    auto* d = static_cast<Private*>(SSL_get_app_data(ssl));
    if (!d || !d->options.onTlsInfo || d->callbackError)
        return;
    QString text;
    if (where & SSL_CB_ALERT) {
        text = QStringLiteral("SSL alert: %1 %2: %3")
                   .arg(QLatin1String((where & SSL_CB_READ) ? "read" : "write"),
                        QString::fromUtf8(SSL_alert_type_string_long(ret)),
                        QString::fromUtf8(SSL_alert_desc_string_long(ret)));
    } else if (where & (SSL_CB_LOOP | SSL_CB_HANDSHAKE_START | SSL_CB_HANDSHAKE_DONE)) {
        text =
            QStringLiteral("SSL status: \"%1\"").arg(QString::fromUtf8(SSL_state_string_long(ssl)));
        // OpenSSL reports a state again when it resumes after waiting for the socket.
        if (text == d->lastTlsInfo)
            return;
    } else {
        return;
    }
    d->lastTlsInfo = text;
    try {
        d->options.onTlsInfo(text);
    } catch (...) {
        d->callbackError = std::current_exception();
    }
}

void TlsStream::Private::connectTcp()
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* found = nullptr;
    // getaddrinfo cannot be pumped; it is bounded by the resolver's own timeouts.
    int resolved = 0;
    {
        const WaitClock clock;
        resolved =
            ::getaddrinfo(host.constData(), QByteArray::number(port).constData(), &hints, &found);
    }
    if (resolved != 0) {
        fail(NetError::Resolve,
             reasonSentence(Reason::ResolveFailed)
                 .arg(QString::fromLatin1(host), QString::fromLocal8Bit(::gai_strerror(resolved))));
    }
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> addresses(found, ::freeaddrinfo);

    QString lastError = reasonSentence(Reason::NoAddress);
    for (const addrinfo* a = addresses.get(); a; a = a->ai_next) {
        status(QStringLiteral("Connecting to %1.").arg(numericAddress(*a)));
        fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            lastError = systemError(errno);
            continue;
        }
        setKeepAlive(fd);
        int error = 0;
        if (::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
            error = errno;
            if (error == EINPROGRESS) {
                if (!waitFor(POLLOUT)) {
                    error = ETIMEDOUT;
                } else {
                    socklen_t length = sizeof error;
                    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
                        error = errno;
                }
            }
        }
        if (error == 0) {
            tcpUp = true;
            status(QStringLiteral("Connected."));
            return;
        }
        lastError = systemError(error);
        ::close(fd);
        fd = -1;
    }
    fail(NetError::Connect, reasonSentence(Reason::ConnectFailed).arg(peer(), lastError));
}

void TlsStream::Private::handshake()
{
    ERR_clear_error();
    NetError kind = NetError::Handshake;
    QString error;
    context = clientContext(options.caFile, kind, error);
    if (!context)
        fail(kind, error);

    ssl = SSL_new(context);
    BIO* bio = socketMethod() ? BIO_new(socketMethod()) : nullptr;
    if (!ssl || !bio) {
        BIO_free(bio);
        fail(NetError::Handshake, reasonSentence(Reason::TlsSetupFailed).arg(sslErrors()));
    }
    BIO_set_fd(bio, fd, BIO_NOCLOSE);
    SSL_set_bio(ssl, bio, bio);
    SSL_set_app_data(ssl, this);
    SSL_set_info_callback(ssl, infoCallback);
    SSL_set_mode(ssl, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    // WANT_READ from SSL_read then still means that the socket has nothing more: a complete
    // record read ahead is processed first (SSL_MODE_AUTO_RETRY, on by default), and a part
    // of one needs the rest from the socket, so polling is right in either case.
    SSL_set_default_read_buffer_len(ssl, readAheadBytes);
    SSL_set_read_ahead(ssl, 1);
    // The certificate must name the host the user configured, or anyone on the path could
    // answer with any valid certificate of their own.
    if (isIpLiteral(host)) {
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host.constData());
    } else {
        SSL_set_tlsext_host_name(ssl, host.constData());
        SSL_set_hostflags(ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        if (SSL_set1_host(ssl, host.constData()) != 1)
            fail(NetError::Handshake, reasonSentence(Reason::TlsSetupFailed).arg(sslErrors()));
    }
    sessionPeer = host + ':' + QByteArray::number(port);
    TlsSessions::resumeFor(ssl, sessionPeer);

    for (;;) {
        ERR_clear_error();
        errno = 0;
        const int result = SSL_connect(ssl);
        const int savedErrno = errno;
        rethrowCallbackError();
        if (result == 1)
            break;
        const int error = SSL_get_error(ssl, result);
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
            if (!waitFor(error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT))
                fail(NetError::Timeout, reasonSentence(Reason::HandshakeNoAnswer).arg(peer()));
            continue;
        }
        const long verified = SSL_get_verify_result(ssl);
        if (verified != X509_V_OK) {
            ERR_clear_error();
            fail(NetError::Certificate,
                 reasonSentence(Reason::CertificateRejected)
                     .arg(peer(), QString::fromUtf8(X509_verify_cert_error_string(verified)),
                          certificateFinding(ssl, host)));
        }
        QString why = sslErrors();
        if (why.isEmpty() && savedErrno == 0)
            fail(NetError::Handshake, reasonSentence(Reason::HandshakeClosed).arg(peer()));
        if (why.isEmpty())
            why = systemError(savedErrno);
        fail(NetError::Handshake, reasonSentence(Reason::HandshakeFailed).arg(peer(), why));
    }
    established = true;
    // The version is the server's choice within the bounds: the log says which it was,
    // and whether the server took the session of an earlier connection.
    if (options.onTlsInfo) {
        options.onTlsInfo(
            QStringLiteral("SSL protocol: %1, cipher %2%3")
                .arg(QString::fromLatin1(SSL_get_version(ssl)),
                     QString::fromLatin1(SSL_get_cipher_name(ssl)),
                     SSL_session_reused(ssl) ? QStringLiteral(", session resumed") : QString()));
    }
}

void TlsStream::Private::failTransfer(int sslError, int savedErrno, bool writing)
{
    const Reason failed = writing ? Reason::SendFailed : Reason::ReceiveFailed;
    if (sslError == SSL_ERROR_ZERO_RETURN)
        fail(NetError::Closed, reasonSentence(Reason::ConnectionClosed).arg(peer()));
    if (sslError == SSL_ERROR_SSL &&
        ERR_GET_REASON(ERR_peek_error()) == SSL_R_UNEXPECTED_EOF_WHILE_READING) {
        // Many mail servers end the TCP connection without close_notify; the mail
        // protocols notice a message cut short themselves.
        ERR_clear_error();
        fail(NetError::Closed, reasonSentence(Reason::ConnectionClosedWithoutNotify).arg(peer()));
    }
    if (sslError == SSL_ERROR_SYSCALL) {
        const QString queued = sslErrors();
        if (savedErrno == 0 && queued.isEmpty())
            fail(NetError::Closed, reasonSentence(Reason::ConnectionClosed).arg(peer()));
        if (savedErrno == EPIPE || savedErrno == ECONNRESET)
            fail(NetError::Closed,
                 reasonSentence(Reason::ConnectionDropped).arg(peer(), systemError(savedErrno)));
        fail(NetError::Io, reasonSentence(failed).arg(
                               peer(), queued.isEmpty() ? systemError(savedErrno) : queued));
    }
    fail(NetError::Io, reasonSentence(failed).arg(peer(), sslErrors()));
}

// Appends whatever can be read next, waiting for it if needed.
void TlsStream::Private::fill()
{
    if (readPos == buffer.size()) {
        buffer.resize(0);
        readPos = scanPos = 0;
    } else if (readPos >= readChunk && readPos * 2 >= buffer.size()) {
        buffer.remove(0, readPos);
        scanPos -= readPos;
        readPos = 0;
    }
    for (;;) {
        const qsizetype old = buffer.size();
        buffer.resize(old + readChunk);
        size_t got = 0;
        ERR_clear_error();
        errno = 0;
        const int result = SSL_read_ex(ssl, buffer.data() + old, readChunk, &got);
        const int savedErrno = errno;
        buffer.resize(old + (result == 1 ? qsizetype(got) : 0));
        rethrowCallbackError();
        if (result == 1)
            return;
        const int error = SSL_get_error(ssl, result);
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
            if (!waitFor(error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT))
                fail(NetError::Timeout,
                     reasonSentence(Reason::ReceiveTimeout)
                         .arg(peer(), QString::number(options.idleLimit.count() / 1000.0)));
            continue;
        }
        failTransfer(error, savedErrno, false);
    }
}

std::chrono::nanoseconds networkWaitTime()
{
    return std::chrono::nanoseconds(waitedNanoseconds.load());
}

TlsStream::TlsStream(TlsOptions options) : d(std::make_unique<Private>(std::move(options))) {}

TlsStream::~TlsStream()
{
    try {
        close();
    } catch (...) {
        // A status callback must not escape a destructor.
        d->teardown();
    }
}

void TlsStream::connect(const QByteArray& host, quint16 port)
{
    close();
    d->host = host;
    d->port = port;
    if (host.isEmpty())
        d->fail(NetError::Resolve, reasonSentence(Reason::NoHostName));
    if (port == 0)
        d->fail(NetError::Connect, reasonSentence(Reason::NoPort).arg(QString::fromLatin1(host)));
    try {
        d->status(QStringLiteral("Resolving hostname %1.").arg(QString::fromLatin1(host)));
        d->connectTcp();
        d->handshake();
    } catch (...) {
        d->teardown();
        throw;
    }
}

QByteArray TlsStream::readLine(qsizetype maxLength)
{
    return readLineView(maxLength).toByteArray();
}

QByteArrayView TlsStream::readLineView(qsizetype maxLength)
{
    if (!d->established)
        throw NetFailure(NetError::Io, reason(Reason::NotConnected));
    maxLength = std::max<qsizetype>(maxLength, 1);
    try {
        for (;;) {
            const qsizetype limit = std::min(d->buffer.size(), d->readPos + maxLength);
            const qsizetype from = std::max(d->scanPos, d->readPos);
            const char* start = d->buffer.constData();
            if (from < limit) {
                if (const void* end = std::memchr(start + from, '\n', size_t(limit - from))) {
                    const qsizetype next = static_cast<const char*>(end) - start + 1;
                    const QByteArrayView line(start + d->readPos, next - d->readPos);
                    d->readPos = d->scanPos = next;
                    return line;
                }
            }
            if (limit - d->readPos == maxLength) {
                const QByteArrayView piece(start + d->readPos, maxLength);
                d->readPos = d->scanPos = limit;
                return piece;
            }
            d->scanPos = limit;
            d->fill();
        }
    } catch (...) {
        d->teardown();
        throw;
    }
}

void TlsStream::write(QByteArrayView data)
{
    if (!d->established)
        throw NetFailure(NetError::Io, reason(Reason::NotConnected));
    try {
        qsizetype done = 0;
        while (done < data.size()) {
            const qsizetype length = std::min(data.size() - done, writeChunk);
            size_t written = 0;
            ERR_clear_error();
            errno = 0;
            const int result = SSL_write_ex(d->ssl, data.data() + done, size_t(length), &written);
            const int savedErrno = errno;
            d->rethrowCallbackError();
            if (result == 1) {
                done += qsizetype(written);
                continue;
            }
            const int error = SSL_get_error(d->ssl, result);
            if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
                if (!d->waitFor(error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT))
                    d->fail(NetError::Timeout,
                            reasonSentence(Reason::SendTimeout)
                                .arg(d->peer(),
                                     QString::number(d->options.idleLimit.count() / 1000.0)));
                continue;
            }
            d->failTransfer(error, savedErrno, true);
        }
    } catch (...) {
        d->teardown();
        throw;
    }
}

void TlsStream::close()
{
    if (!d->tcpUp)
        return;
    try {
        if (d->established) {
            d->status(QStringLiteral("Disconnecting."));
            // One close_notify, not waiting for the server's: a server that never answers
            // it must not hold up the program.
            ERR_clear_error();
            SSL_shutdown(d->ssl);
            d->rethrowCallbackError();
        }
    } catch (...) {
        d->teardown();
        throw;
    }
    d->teardown();
}

bool TlsStream::isConnected() const
{
    return d->established;
}

} // namespace Platform
