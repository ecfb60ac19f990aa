// A client connection with TLS from the first byte (implicit TLS), over OpenSSL.
//
// Life cycle: construct with the options; connect() resolves, connects and completes the
// TLS handshake, verifying the server's certificate (chain to a trusted root, validity,
// host name); then readLine()/write() any number of times; close() (or the destructor)
// ends the connection. A failed call leaves the stream closed. TLS 1.2 and 1.3 are spoken,
// nothing older. Connections to the same host and port resume the TLS session of the one
// before when the server agrees (platform/tlssessions_openssl.h).
// A server that went away makes a write fail; it never raises SIGPIPE.
//
// Waiting: every wait (connect, handshake, read, write) polls in slices of 250 ms and calls
// the pump between slices, so that a window stays responsive during a mail connection.
// Only name resolution blocks without the pump (getaddrinfo cannot be polled).
// A connection on which nothing can be read or written for `idleLimit` counts as lost.
#pragma once

#include <QByteArray>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>

namespace Platform {

// Called between the slices of every network wait.
using Pump = std::function<void()>;

enum class NetError {
    Resolve,     // the host name cannot be resolved (or is empty)
    Connect,     // no TCP connection (refused, unreachable, port 0)
    Handshake,   // the TLS handshake failed (protocol, alert, TLS library)
    Certificate, // the server's certificate was not verified
    Timeout,     // nothing could be read or written for the idle limit
    Closed,      // the server closed the connection
    Io,          // any other read or write error
    LineTooLong, // a line longer than the caller allows
};

class NetFailure : public std::runtime_error {
public:
    NetFailure(NetError kind, const std::string& message)
        : std::runtime_error(message), m_kind(kind)
    {}
    [[nodiscard]] NetError kind() const { return m_kind; }

private:
    NetError m_kind;
};

struct TlsOptions {
    // Extra trusted roots (PEM) beside the system's store; empty or missing file: none.
    QString caFile;
    // RFC 5321's longest wait: longer silence counts as a lost connection.
    std::chrono::milliseconds idleLimit = std::chrono::minutes(10);
    std::chrono::milliseconds slice = std::chrono::milliseconds(250);
    Pump pump;
    // Connection steps: "Resolving hostname localhost.", "Connecting to 127.0.0.1." (for
    // each address tried), "Connected." (TCP, before the handshake), "Disconnecting." (by
    // close()), "Disconnected." (whenever a connection that was reported goes down,
    // failures included).
    std::function<void(const QString&)> onStatus;
    // One text for each step and alert of TLS: 'SSL status: "<state>"' and
    // "SSL alert: read|write <level>: <description>"; once the handshake is done,
    // "SSL protocol: <version>, cipher <name>" (e.g. "TLSv1.3, cipher TLS_AES_256_GCM_SHA384"),
    // with ", session resumed" after it when the server took the TLS session of an earlier
    // connection of this process to the same host and port (no full handshake).
    std::function<void(const QString&)> onTlsInfo;
};

// The time every stream of this process has spent waiting for the network: resolving,
// and polling for a connection, a handshake step, data to read or room to write. What is
// left of a run's wall time is the program's own work (benchmarks read it).
[[nodiscard]] std::chrono::nanoseconds networkWaitTime();

class TlsStream {
public:
    explicit TlsStream(TlsOptions options);
    ~TlsStream();
    TlsStream(const TlsStream&) = delete;
    TlsStream& operator=(const TlsStream&) = delete;

    // Throws NetFailure. The port is used as given (callers pass the low 16 bits).
    void connect(const QByteArray& host, quint16 port);

    // The next line including its line end ("\r\n" or a lone "\n"). A line longer than
    // maxLength is not read whole: the first maxLength bytes are returned without a line
    // end and the rest follows with the next call. Throws NetFailure (Closed when the
    // server closed the connection, with or without TLS close_notify, before a line end).
    [[nodiscard]] QByteArray readLine(qsizetype maxLength);
    // The same without a copy: the view stays valid until the next call on the stream.
    [[nodiscard]] QByteArrayView readLineView(qsizetype maxLength);

    // Writes everything, or throws NetFailure.
    void write(QByteArrayView data);

    // Ends TLS (close_notify) and the TCP connection; does nothing when not connected.
    void close();

    [[nodiscard]] bool isConnected() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace Platform
