// A mail server stand-in for tests: listens on 127.0.0.1 on a free port, accepts a given
// number of connections one after another and plays the same script on each, over TLS
// (1.2 unless another version is chosen) with a chosen identity or, for a peer that does
// not speak TLS, in clear.
//
//   ScriptedServer server(testCertificates().localhost,
//                         {send("220 ready"), expect("EHLO "), send("250-hi", "250 AUTH LOGIN"),
//                          expect("QUIT"), send("221 bye"), closeConnection()});
//   ... connect to 127.0.0.1:server.port() ...
//   ASSERT_TRUE(server.waitUntilDone());
//   EXPECT_EQ(server.failures(), QStringList());
//
// Client lines are recorded without their line end; a line that does not end in CR LF is
// a failure. When the script runs out, the server keeps reading until the client closes:
// any further line is a failure. Everything stops (the connection dropped) when the server
// is destroyed, whatever state the client left it in.
#pragma once

#include "tests/support/idlelimits.h"
#include "tests/support/testcerts.h"

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace TestSupport {

// Opened by the test, say from the client's pump: a server at holdUntilOpened() says nothing
// more until then, so that the client is known to be waiting on it, however fast the machine.
class Gate {
public:
    void open();
    // True once opened; false when `stop` was set or `limit` passed first.
    [[nodiscard]] bool waitOpened(const std::atomic<bool>& stop, std::chrono::milliseconds limit);

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_opened = false;
};

struct ScriptStep {
    enum class Kind {
        Send,            // text: the bytes to send (one write)
        Expect,          // text: what the next client line starts with
        ExpectExactly,   // text: the next client line
        ReceiveUntilDot, // client lines up to "." are a message
        ReadAny,         // whatever bytes come next, unread by lines (e.g. a ClientHello)
        HoldUntilOpened, // gate: nothing more is said until the test opens it
        RespondToAll,    // text: the reply to each client line, until the client closes
        CloseConnection, // TLS close_notify, then TCP close
        Drop,            // TCP close without close_notify
        Stall,           // answers nothing more; waits for the client to close
        SendUntilClosed, // text: the bytes to send; a client that closes meanwhile ends the
                         // script without a failure (it was meant to give up reading)
    };
    Kind kind;
    QByteArray text;
    std::shared_ptr<Gate> gate{};
};

using Script = std::vector<ScriptStep>;

// One script after the other: greeting() + login() + quit().
inline Script operator+(Script first, const Script& then)
{
    first.insert(first.end(), then.begin(), then.end());
    return first;
}

// Server lines, each with CR LF appended, sent in one write.
template <typename... Lines> ScriptStep send(const Lines&... lines)
{
    QByteArray text;
    ((text += QByteArray(lines) + "\r\n"), ...);
    return {ScriptStep::Kind::Send, text};
}
// Exactly these bytes in one write, which makes one TLS record when smaller than 16 KiB.
ScriptStep sendRaw(const QByteArray& bytes);
ScriptStep expect(const QByteArray& prefix);
ScriptStep expectExactly(const QByteArray& line);
// The lines and the final "." go to messages(), not transcript(); dot-stuffing is kept.
ScriptStep receiveUntilDot();
ScriptStep readAny();
ScriptStep holdUntilOpened(std::shared_ptr<Gate> gate);
ScriptStep respondToAll(const QByteArray& reply);
ScriptStep closeConnection();
ScriptStep drop();
ScriptStep stall();
ScriptStep sendUntilClosed(const QByteArray& bytes);

// Selects a server that speaks in clear, no TLS at all.
struct NoTls {};
inline constexpr NoTls noTls{};

// The one TLS version a server speaks. TLS 1.1 is there to be refused: the server lowers
// OpenSSL's security level so that it really offers it.
enum class TlsVersion { Tls1_1, Tls1_2, Tls1_3 };

// Whether the server takes a TLS session it gave out on an earlier connection. A server
// that refuses still hands out sessions, as one whose ticket keys changed in between.
enum class Resumption { Accepted, Refused };

class ScriptedServer {
public:
    ScriptedServer(const ServerIdentity& identity, Script script, int connections = 1);
    ScriptedServer(const ServerIdentity& identity, TlsVersion version, Script script,
                   int connections = 1, Resumption resumption = Resumption::Accepted);
    ScriptedServer(NoTls, Script script, int connections = 1);
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    [[nodiscard]] quint16 port() const { return m_port; }

    // Until every connection has played its script and ended; false when `limit` passed.
    [[nodiscard]] bool waitUntilDone(std::chrono::milliseconds limit = generousIdleLimit);

    [[nodiscard]] QList<QByteArray> transcript() const; // client lines, all connections
    [[nodiscard]] QList<QByteArray> messages() const;   // from receiveUntilDot()
    [[nodiscard]] QStringList failures() const;         // script mismatches, TLS failures
    [[nodiscard]] int connectionsAccepted() const;

    struct Connection;

private:
    ScriptedServer(std::optional<ServerIdentity> identity, TlsVersion version, Script script,
                   int connections, Resumption resumption);
    void run();
    void serve(Connection& connection);
    void fail(const QString& text);

    std::optional<ServerIdentity> m_identity;
    TlsVersion m_version;
    Resumption m_resumption;
    Script m_script;
    int m_connections;
    int m_listener = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stop{false};

    mutable std::mutex m_mutex;
    std::condition_variable m_doneChanged;
    bool m_done = false;
    int m_accepted = 0;
    QList<QByteArray> m_transcript;
    QList<QByteArray> m_messages;
    QStringList m_failures;

    std::thread m_thread; // last: started when everything else is set up
};

// A port on 127.0.0.1 held while the object lives, so that no other process takes it.
class LoopbackPort {
public:
    ~LoopbackPort();
    LoopbackPort(const LoopbackPort&) = delete;
    LoopbackPort& operator=(const LoopbackPort&) = delete;
    [[nodiscard]] quint16 port() const { return m_port; }

protected:
    explicit LoopbackPort(bool listening);

private:
    int m_socket = -1;
    quint16 m_port = 0;
};

// A listener that never accepts: the kernel completes TCP connections into its backlog and
// nothing is ever said on them.
struct SilentServer : LoopbackPort {
    SilentServer() : LoopbackPort(true) {}
};

// A port that refuses connections: bound, but not listening.
struct ClosedPort : LoopbackPort {
    ClosedPort() : LoopbackPort(false) {}
};

} // namespace TestSupport
