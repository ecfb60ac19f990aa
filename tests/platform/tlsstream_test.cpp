/*
 * Tests TlsStream against ScriptedServer instances on loopback that use the test certificates and
 * play fixed scripts of sends, expectations, stalls and drops. Recorder builds TlsOptions that
 * trust the test CA and records status lines, TLS info lines and pump calls. failureOf turns a
 * thrown NetFailure into a value, so each case can check its kind and message. The suites cover a
 * plain exchange, trust through the environment's root locations, large writes, pumping while
 * waiting, writes after a drop, protocol versions, session resumption, connection failures and
 * line reading.
 */
#include "platform/tlsstream.h"
#include "tests/support/idlelimits.h"
#include "tests/support/printers.h"
#include "tests/support/rownames.h"
#include "tests/support/scriptedserver.h"
#include "tests/support/testcerts.h"

#include <QFile>
#include <QScopeGuard>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace Platform {

// Lets gtest print NetError values by name. The array must hold one name per enumerator, in the
// enum's numeric order.
static void PrintTo(NetError kind, std::ostream* os)
{
    static const char* const names[] = {"Resolve", "Connect", "Handshake", "Certificate",
                                        "Timeout", "Closed",  "Io",        "LineTooLong"};
    *os << names[int(kind)];
}

namespace {

using namespace TestSupport;
using namespace std::chrono_literals;

// A numeric address, so connecting needs no name lookup.
const QByteArray loopback("127.0.0.1");

// Options that trust the test CA and record what the stream reports.
struct Recorder {
    QStringList statuses;
    QStringList tlsInfo;
    int pumps = 0;
    // Called from the pump after the counter goes up; tests set it to act at the moment the stream
    // waits.
    std::function<void()> onPump;

    // The lambdas capture this, so the Recorder must outlive every stream built from the options.
    // Each test declares its recorder before its stream so that this holds.
    TlsOptions options(std::chrono::milliseconds idleLimit = TestSupport::generousIdleLimit)
    {
        TlsOptions o;
        o.caFile = testCertificates().caFile;
        o.idleLimit = idleLimit;
        o.pump = [this] {
            ++pumps;
            if (onPump)
                onPump();
        };
        o.onStatus = [this](const QString& text) {
            statuses.append(text);
        };
        o.onTlsInfo = [this](const QString& text) {
            tlsInfo.append(text);
        };
        return o;
    }
};

// The failure `body` throws, or nothing.
std::optional<NetFailure> failureOf(const std::function<void()>& body)
{
    // Only NetFailure is caught; any other exception leaves the function and fails the test.
    try {
        body();
    } catch (const NetFailure& failure) {
        return failure;
    }
    return std::nullopt;
}

// Exchanges lines with the server, and close must be harmless when called twice. The status list
// must hold a single Disconnecting/Disconnected pair. The TLS info must report the finished
// handshake and the close_notify alert that was sent.
TEST(TlsStreamTest, TalksWithAServerWhoseCertificateChainsToTheTrustedCa)
{
    ScriptedServer server(testCertificates().localhost,
                          {send("220 ready"), expectExactly("EHLO test"),
                           send("250-hi", "250 AUTH LOGIN"), expectExactly("QUIT"),
                           send("221 bye")});
    Recorder recorder;
    TlsStream stream(recorder.options());

    stream.connect(loopback, server.port());
    ASSERT_TRUE(stream.isConnected());
    EXPECT_EQ(stream.readLine(1000), QByteArray("220 ready\r\n"));
    stream.write("EHLO test\r\n");
    EXPECT_EQ(stream.readLine(1000), QByteArray("250-hi\r\n"));
    EXPECT_EQ(stream.readLine(1000), QByteArray("250 AUTH LOGIN\r\n"));
    stream.write("QUIT\r\n");
    EXPECT_EQ(stream.readLine(1000), QByteArray("221 bye\r\n"));
    stream.close();
    stream.close();

    EXPECT_FALSE(stream.isConnected());
    EXPECT_EQ(recorder.statuses,
              QStringList({QStringLiteral("Resolving hostname 127.0.0.1."),
                           QStringLiteral("Connecting to 127.0.0.1."), QStringLiteral("Connected."),
                           QStringLiteral("Disconnecting."), QStringLiteral("Disconnected.")}));
    EXPECT_TRUE(recorder.tlsInfo.contains(
        QStringLiteral("SSL status: \"SSL negotiation finished successfully\"")))
        << recorder.tlsInfo.join(u'\n').toStdString();
    EXPECT_TRUE(recorder.tlsInfo.contains(QStringLiteral("SSL alert: write warning: close notify")))
        << recorder.tlsInfo.join(u'\n').toStdString();
    ASSERT_TRUE(server.waitUntilDone());
    EXPECT_EQ(server.failures(), QStringList());
    EXPECT_EQ(server.transcript(), QList<QByteArray>({"EHLO test", "QUIT"}));
}

// The system's roots as the environment names them, with no ca file of the program's own.
struct SystemRootsCase : NamedRow {
    // When false, the CA is copied under the plain name test-ca.pem instead.
    bool hashed;       // the test CA in SSL_CERT_DIR under its subject hash
    bool caInCertFile; // SSL_CERT_FILE names the test CA; otherwise it is unset
    bool trusted;
};

class TlsSystemRootsTest : public testing::TestWithParam<SystemRootsCase> {};

// The subject hash name OpenSSL looks a root up by, "5ad8a5d6.0".
QString hashName(const QString& pemFile)
{
    // Returns an empty string when the file cannot be opened or holds no PEM certificate. The .0
    // suffix is the index OpenSSL's directory lookup uses for the first certificate with a given
    // hash.
    BIO* bio = BIO_new_file(QFile::encodeName(pemFile).constData(), "r");
    X509* certificate = bio ? PEM_read_bio_X509(bio, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(bio);
    if (!certificate)
        return {};
    const QString name = QString::asprintf("%08lx.0", X509_subject_name_hash(certificate));
    X509_free(certificate);
    return name;
}

// Puts the test CA into a temporary SSL_CERT_DIR and optionally names it in SSL_CERT_FILE. The
// stream gets no CA file of its own, so only these locations can make the server trusted. The
// scope guard puts both variables back even when an assertion returns early.
TEST_P(TlsSystemRootsTest, ServerIsTrustedOnlyThroughTheRootsTheEnvironmentNames)
{
    const SystemRootsCase& c = GetParam();
    QTemporaryDir roots;
    ASSERT_TRUE(roots.isValid());
    const QString ca = testCertificates().caFile;
    const QString inDirectory = c.hashed ? hashName(ca) : QStringLiteral("test-ca.pem");
    ASSERT_FALSE(inDirectory.isEmpty());
    ASSERT_TRUE(QFile::copy(ca, roots.filePath(inDirectory)));
    const QByteArray dirBefore = qgetenv("SSL_CERT_DIR");
    const QByteArray fileBefore = qgetenv("SSL_CERT_FILE");
    const bool hadFile = qEnvironmentVariableIsSet("SSL_CERT_FILE");
    const auto restore = qScopeGuard([&] {
        qputenv("SSL_CERT_DIR", dirBefore);
        if (hadFile)
            qputenv("SSL_CERT_FILE", fileBefore);
        else
            qunsetenv("SSL_CERT_FILE");
    });
    qputenv("SSL_CERT_DIR", QFile::encodeName(roots.path()));
    if (c.caInCertFile)
        qputenv("SSL_CERT_FILE", QFile::encodeName(ca));
    else
        qunsetenv("SSL_CERT_FILE");

    ScriptedServer server(testCertificates().localhost, {send("220 ready")});
    Recorder recorder;
    TlsOptions options = recorder.options();
    // With no CA file, the stream has to rely on the default trust locations that the variables
    // redirect.
    options.caFile.clear();
    TlsStream stream(options);
    const std::optional<NetFailure> failure = failureOf([&] {
        stream.connect(loopback, server.port());
        EXPECT_EQ(stream.readLine(1000), QByteArray("220 ready\r\n"));
    });
    if (c.trusted) {
        EXPECT_FALSE(failure) << failure->what();
    } else {
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->kind(), NetError::Certificate) << failure->what();
    }
}

// A directory is only searched through hash names, so the CA copied under a plain name is found
// only when SSL_CERT_FILE names it as well.
INSTANTIATE_TEST_SUITE_P(
    , TlsSystemRootsTest,
    testing::Values(SystemRootsCase{{"HashedDirectory"}, true, false, true},
                    SystemRootsCase{{"UnhashedDirectoryAndNoFile"}, false, false, false},
                    SystemRootsCase{{"UnhashedDirectoryAndTheFile"}, false, true, true},
                    SystemRootsCase{{"HashedDirectoryAndTheFile"}, true, true, true}),
    RowName{});

// About 40000 lines of varying length form a message far larger than one TLS record. The server
// reads until the lone dot and must receive the message unchanged.
TEST(TlsStreamTest, LargeWriteArrivesWhole)
{
    ScriptedServer server(testCertificates().localhost,
                          {expectExactly("DATA"), receiveUntilDot(), send("250 queued")});
    QByteArray message;
    for (int i = 0; i < 40000; ++i)
        message += "Line " + QByteArray::number(i) + ' ' + QByteArray(i % 80, 'm') + "\r\n";
    Recorder recorder;
    TlsStream stream(recorder.options());

    stream.connect(loopback, server.port());
    stream.write("DATA\r\n" + message + ".\r\n");
    EXPECT_EQ(stream.readLine(1000), QByteArray("250 queued\r\n"));
    stream.close();

    ASSERT_TRUE(server.waitUntilDone());
    EXPECT_EQ(server.failures(), QStringList());
    EXPECT_EQ(server.messages(), QList<QByteArray>({message}));
}

TEST(TlsStreamTest, PumpRunsWhileWaitingForTheServer)
{
    // The server sends nothing until the gate opens, and only the pump callback opens it. The
    // greeting therefore arrives only if readLine pumps while it waits.
    const auto pumped = std::make_shared<Gate>();
    ScriptedServer server(testCertificates().localhost,
                          {holdUntilOpened(pumped), send("220 late")});
    Recorder recorder;
    TlsStream stream(recorder.options());
    stream.connect(loopback, server.port());
    // Reset after connect, because connect may also pump; only pumps during readLine are counted.
    recorder.pumps = 0;
    recorder.onPump = [pumped] {
        pumped->open();
    };

    EXPECT_EQ(stream.readLine(1000), QByteArray("220 late\r\n"));
    EXPECT_GE(recorder.pumps, 1);
}

TEST(TlsStreamTest, WritingToAServerThatDroppedTheConnectionFails)
{
    ScriptedServer server(testCertificates().localhost, {send("220 hi"), drop()});
    Recorder recorder;
    TlsStream stream(recorder.options());
    stream.connect(loopback, server.port());
    ASSERT_EQ(stream.readLine(1000), QByteArray("220 hi\r\n"));
    ASSERT_TRUE(server.waitUntilDone());

    // The first writes may still land in the socket's buffer before the reset arrives.
    // A SIGPIPE would end the test program here.
    std::optional<NetFailure> failure;
    // Up to 100 attempts, stopping at the first failure, because some writes may still succeed
    // after the server has gone.
    for (int i = 0; i < 100 && !failure; ++i)
        failure = failureOf([&] { stream.write("NOOP\r\n"); });

    ASSERT_TRUE(failure.has_value());
    // The failure must be of kind Closed, the stream must count as disconnected, and the last
    // status must be Disconnected.
    EXPECT_EQ(failure->kind(), NetError::Closed) << failure->what();
    EXPECT_FALSE(stream.isConnected());
    EXPECT_EQ(recorder.statuses.last(), QStringLiteral("Disconnected."));
}

// --- Protocol versions ---

struct VersionCase : NamedRow {
    TlsVersion server;
    const char* protocol; // as the stream names it
};

class TlsVersionTest : public testing::TestWithParam<VersionCase> {};

// The server accepts only the version given. Exactly one "SSL protocol:" info line must appear,
// and it must name that version.
TEST_P(TlsVersionTest, TalksWithAServerOfThatVersionAloneAndNamesIt)
{
    const VersionCase& c = GetParam();
    ScriptedServer server(testCertificates().localhost, c.server,
                          {send("+OK ready"), expectExactly("CAPA"), send("+OK", "USER", ".")});
    Recorder recorder;
    TlsStream stream(recorder.options());

    stream.connect(loopback, server.port());
    EXPECT_EQ(stream.readLine(1000), QByteArray("+OK ready\r\n"));
    stream.write("CAPA\r\n");
    EXPECT_EQ(stream.readLine(1000), QByteArray("+OK\r\n"));
    EXPECT_EQ(stream.readLine(1000), QByteArray("USER\r\n"));
    EXPECT_EQ(stream.readLine(1000), QByteArray(".\r\n"));
    stream.close();

    const QString named =
        QStringLiteral("SSL protocol: %1, cipher ").arg(QLatin1String(c.protocol));
    const auto protocolLines = recorder.tlsInfo.filter(QStringLiteral("SSL protocol: "));
    ASSERT_EQ(protocolLines.size(), 1) << recorder.tlsInfo.join(u'\n').toStdString();
    EXPECT_TRUE(protocolLines.front().startsWith(named)) << protocolLines.front().toStdString();
    ASSERT_TRUE(server.waitUntilDone());
    EXPECT_EQ(server.failures(), QStringList());
    EXPECT_EQ(server.transcript(), QList<QByteArray>({"CAPA"}));
}

INSTANTIATE_TEST_SUITE_P(, TlsVersionTest,
                         testing::Values(VersionCase{"Tls12", TlsVersion::Tls1_2, "TLSv1.2"},
                                         VersionCase{"Tls13", TlsVersion::Tls1_3, "TLSv1.3"}),
                         RowName{});

// Two connections one after the other, each greeted and closed: the second offers the TLS
// session the first got, to the same host and port only.
struct ResumptionCase : NamedRow {
    TlsVersion version;
    Resumption resumption;
    // The second connection reaches the same server under this host name.
    QByteArray secondHost; // the same server under this name
    bool resumed;
};

class TlsResumptionTest : public testing::TestWithParam<ResumptionCase> {};

// The server accepts two connections, one after the other. Each connection has its own Recorder
// and stream, so a resumed session must come from state that outlives the first stream. The first
// connection must never report a resumed session.
TEST_P(TlsResumptionTest, SecondConnectionResumesOnlyWhereTheSessionBelongs)
{
    const ResumptionCase& c = GetParam();
    ScriptedServer server(testCertificates().localhost, c.version,
                          {send("+OK ready"), expectExactly("QUIT"), send("+OK bye")}, 2,
                          c.resumption);
    QStringList protocolLines;
    for (const QByteArray& host : {loopback, c.secondHost}) {
        Recorder recorder;
        TlsStream stream(recorder.options());
        stream.connect(host, server.port());
        EXPECT_EQ(stream.readLine(1000), QByteArray("+OK ready\r\n"));
        stream.write("QUIT\r\n");
        EXPECT_EQ(stream.readLine(1000), QByteArray("+OK bye\r\n"));
        stream.close();
        protocolLines += recorder.tlsInfo.filter(QStringLiteral("SSL protocol: "));
    }

    ASSERT_EQ(protocolLines.size(), 2) << protocolLines.join(u'\n').toStdString();
    EXPECT_FALSE(protocolLines[0].endsWith(QStringLiteral(", session resumed")))
        << protocolLines[0].toStdString();
    EXPECT_EQ(protocolLines[1].endsWith(QStringLiteral(", session resumed")), c.resumed)
        << protocolLines[1].toStdString();
    ASSERT_TRUE(server.waitUntilDone());
    EXPECT_EQ(server.failures(), QStringList());
    EXPECT_EQ(server.transcript(), QList<QByteArray>({"QUIT", "QUIT"}));
}

// Resumption happens on both versions when the server accepts it, and a full handshake follows
// when it refuses.
INSTANTIATE_TEST_SUITE_P(
    , TlsResumptionTest,
    testing::Values(
        ResumptionCase{"Tls13Resumed", TlsVersion::Tls1_3, Resumption::Accepted, loopback, true},
        ResumptionCase{"Tls12Resumed", TlsVersion::Tls1_2, Resumption::Accepted, loopback, true},
        ResumptionCase{"Tls13RefusedMakesAFullHandshake", TlsVersion::Tls1_3, Resumption::Refused,
                       loopback, false},
        ResumptionCase{"Tls12RefusedMakesAFullHandshake", TlsVersion::Tls1_2, Resumption::Refused,
                       loopback, false},
        // The certificate names both; a session verified for one is not offered to the other.
        ResumptionCase{"NeverUnderAnotherHostName", TlsVersion::Tls1_3, Resumption::Accepted,
                       "localhost", false}),
    RowName{});

// The version a plain OpenSSL client that also allows TLS 1.1 agrees on with the server at
// `port`, or "" when the handshake fails.
std::string versionAgreedByALenientClient(quint16 port)
{
    // Security level 0 and a minimum of TLS 1.1 let this client accept a TLS 1.1 handshake. It
    // sets no certificate verification, so the certificate does not affect the result. It returns
    // an empty string when the handshake fails.
    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context(SSL_CTX_new(TLS_client_method()),
                                                              SSL_CTX_free);
    SSL_CTX_set_security_level(context.get(), 0);
    SSL_CTX_set_min_proto_version(context.get(), TLS1_1_VERSION);
    std::unique_ptr<BIO, decltype(&BIO_free_all)> connection(BIO_new_ssl_connect(context.get()),
                                                             BIO_free_all);
    const QByteArray address = loopback + ':' + QByteArray::number(port);
    BIO_set_conn_hostname(connection.get(), address.constData());
    SSL* ssl = nullptr;
    BIO_get_ssl(connection.get(), &ssl);
    if (BIO_do_handshake(connection.get()) != 1)
        return {};
    return SSL_get_version(ssl);
}

// Else the refusal of a TLS 1.1 server above would prove nothing about the client.
TEST(TlsStreamTest, TheTls11ServerReallySpeaksTls11)
{
    // An empty script: the server only needs to complete the handshake.
    ScriptedServer server(testCertificates().localhost, TlsVersion::Tls1_1, {});

    EXPECT_EQ(versionAgreedByALenientClient(server.port()), "TLSv1.1");
}

// --- Connection failures ---

struct Peer {
    QByteArray host;
    quint16 port;
    // A shared_ptr<void> can keep any server type alive and still runs that type's destructor.
    std::shared_ptr<void> server; // kept alive during the attempt
};

template <typename Server> Peer at(std::shared_ptr<Server> server)
{
    // The port is read before `server` is moved into the result.
    const quint16 port = server->port();
    return {loopback, port, std::move(server)};
}

// The member pointer chooses which identity of the test certificates the server presents.
Peer tlsServer(ServerIdentity TestCertificates::*identity, TlsVersion version = TlsVersion::Tls1_2)
{
    return at(std::make_shared<ScriptedServer>(testCertificates().*identity, version,
                                               Script{send("220 hi")}));
}

struct ConnectFailureCase : NamedRow {
    std::function<Peer()> peer;
    NetError expected;
    // Matched as a substring of what(); an empty string matches every message.
    const char* messagePart; // "" for any message
    // When true, the statuses must include Connected and end with Disconnected; when false,
    // Connected must never appear.
    bool reachesServer;      // the TCP connection is made, so its end is reported
    std::chrono::milliseconds idleLimit = TestSupport::generousIdleLimit;
};

class TlsConnectFailureTest : public testing::TestWithParam<ConnectFailureCase> {};

// connect alone must fail with the case's kind and message part and leave the stream disconnected.
TEST_P(TlsConnectFailureTest, FailsWithItsKind)
{
    const ConnectFailureCase& c = GetParam();
    const Peer peer = c.peer();
    Recorder recorder;
    TlsStream stream(recorder.options(c.idleLimit));

    const auto failure = failureOf([&] { stream.connect(peer.host, peer.port); });

    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->kind(), c.expected) << failure->what();
    EXPECT_NE(std::string(failure->what()).find(c.messagePart), std::string::npos)
        << failure->what();
    EXPECT_FALSE(stream.isConnected());
    EXPECT_EQ(recorder.statuses.contains(QStringLiteral("Connected.")), c.reachesServer);
    if (c.reachesServer) {
        EXPECT_EQ(recorder.statuses.last(), QStringLiteral("Disconnected."));
    }
}

// An empty host fails to resolve, and port 0 or a closed port fails to connect. Certificate
// problems are reported with the verifier's wording on both TLS versions. A server offering only
// TLS 1.1 fails the handshake with a protocol-version alert, as does a server that speaks no TLS.
// A silent server times out under a 1 s idle limit.
INSTANTIATE_TEST_SUITE_P(
    , TlsConnectFailureTest,
    testing::Values(
        ConnectFailureCase{"EmptyHost",
                           [] {
                               return Peer{"", 25, nullptr};
                           },
                           NetError::Resolve, "", false},
        ConnectFailureCase{"PortZero",
                           [] {
                               return Peer{loopback, 0, nullptr};
                           },
                           NetError::Connect, "", false},
        ConnectFailureCase{"ClosedPort", [] { return at(std::make_shared<ClosedPort>()); },
                           NetError::Connect, "refused", false},
        ConnectFailureCase{"CertificateForAnotherName",
                           [] { return tlsServer(&TestCertificates::wrongName); },
                           NetError::Certificate, "mismatch", true},
        ConnectFailureCase{"UntrustedCertificate",
                           [] { return tlsServer(&TestCertificates::untrusted); },
                           NetError::Certificate, "self-signed certificate", true},
        ConnectFailureCase{"ExpiredCertificate",
                           [] { return tlsServer(&TestCertificates::expired); },
                           NetError::Certificate, "certificate has expired", true},
        ConnectFailureCase{
            "CertificateForAnotherNameOverTls13",
            [] { return tlsServer(&TestCertificates::wrongName, TlsVersion::Tls1_3); },
            NetError::Certificate, "mismatch", true},
        ConnectFailureCase{
            "UntrustedCertificateOverTls13",
            [] { return tlsServer(&TestCertificates::untrusted, TlsVersion::Tls1_3); },
            NetError::Certificate, "self-signed certificate", true},
        ConnectFailureCase{"ExpiredCertificateOverTls13",
                           [] { return tlsServer(&TestCertificates::expired, TlsVersion::Tls1_3); },
                           NetError::Certificate, "certificate has expired", true},
        ConnectFailureCase{
            "ServerOfferingOnlyTls11",
            [] { return tlsServer(&TestCertificates::localhost, TlsVersion::Tls1_1); },
            NetError::Handshake, "alert protocol version", true},
        ConnectFailureCase{"ServerWithoutTls",
                           [] {
                               return at(std::make_shared<ScriptedServer>(
                                   noTls, Script{send("220 plain text here")}));
                           },
                           NetError::Handshake, "", true},
        ConnectFailureCase{
            "ServerDropsDuringHandshake",
            [] {
                return at(std::make_shared<ScriptedServer>(noTls, Script{readAny(), drop()}));
            },
            NetError::Handshake, "", true},
        ConnectFailureCase{"SilentServer", [] { return at(std::make_shared<SilentServer>()); },
                           NetError::Timeout, "", true, 1s}),
    RowName{});

// --- Reading lines ---

struct ReadCase : NamedRow {
    // What the server sends; read back line by line with readLine(maxLength).
    Script script;
    qsizetype maxLength;
    // The exact results of the reads, in order, each at most maxLength bytes.
    std::vector<QByteArray> lines;
    std::optional<NetError> then =
        std::nullopt; // what the next read throws; none: nothing more is read
    std::chrono::milliseconds idleLimit = TestSupport::generousIdleLimit;
};

// Many lines of different lengths and line ends, far more than one read or TLS record.
ReadCase manyLines()
{
    // The limit of 1000 is above the longest line: 5 + 5 digits + 1 + 96 + 2 = 109 bytes. Every
    // seventh line, starting with the first, ends in a bare LF.
    ReadCase c{"ManyLinesAcrossRecords", {}, 1000, {}, std::nullopt};
    QByteArray text;
    for (int i = 0; i < 30000; ++i) {
        const QByteArray line = "Line " + QByteArray::number(i) + ' ' + QByteArray(i % 97, 'r') +
                                (i % 7 == 0 ? "\n" : "\r\n");
        c.lines.push_back(line);
        text += line;
    }
    c.script = {sendRaw(text)};
    return c;
}

class TlsReadLineTest : public testing::TestWithParam<ReadCase> {};

// After the expected lines, the next read must throw the case's kind when one is given, and then
// the stream must be disconnected. Without a `then`, the test stops reading and closes the stream.
TEST_P(TlsReadLineTest, ReadsTheLinesThenWhatFollows)
{
    const ReadCase& c = GetParam();
    ScriptedServer server(testCertificates().localhost, c.script);
    Recorder recorder;
    TlsStream stream(recorder.options(c.idleLimit));
    stream.connect(loopback, server.port());

    for (const QByteArray& expected : c.lines)
        ASSERT_EQ(stream.readLine(c.maxLength), expected);
    if (c.then) {
        const auto failure = failureOf([&] { (void)stream.readLine(c.maxLength); });
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(failure->kind(), *c.then) << failure->what();
        EXPECT_FALSE(stream.isConnected());
        EXPECT_EQ(recorder.statuses.last(), QStringLiteral("Disconnected."));
    }
    stream.close();
    ASSERT_TRUE(server.waitUntilDone());
    EXPECT_EQ(server.failures(), QStringList());
}

// A CRLF split over two records comes back as one line, and a lone LF also ends a line. The line
// limit cuts long lines into pieces: "abcdefghij\r\n" with 4 gives abcd, efgh, ij\r\n, and
// "abc\r\n" with 4 gives abc\r and then \n, while 8 bytes with a limit of 8 stay whole. A line cut
// off by a close is never returned; the read throws Closed. A stalled server times out after the 1
// s idle limit.
INSTANTIATE_TEST_SUITE_P(
    , TlsReadLineTest,
    testing::Values(
        ReadCase{"CrLfSplitAcrossRecords", {sendRaw("ab\r"), sendRaw("\n")}, 100, {"ab\r\n"}},
        ReadCase{"LoneLf", {sendRaw("one\ntwo\r\nthree\n")}, 100, {"one\n", "two\r\n", "three\n"}},
        ReadCase{"LongerLineComesInPieces", {send("abcdefghij")}, 4, {"abcd", "efgh", "ij\r\n"}},
        ReadCase{"LineOfExactlyMaxLength", {send("abcdef")}, 8, {"abcdef\r\n"}},
        ReadCase{"LineEndSplitByMaxLength", {send("abc")}, 4, {"abc\r", "\n"}}, manyLines(),
        ReadCase{"ServerCloses",
                 {send("221 bye"), closeConnection()},
                 100,
                 {"221 bye\r\n"},
                 NetError::Closed},
        ReadCase{"ServerDrops", {send("221 bye"), drop()}, 100, {"221 bye\r\n"}, NetError::Closed},
        ReadCase{"ServerClosesMidLine",
                 {sendRaw("no line end"), closeConnection()},
                 100,
                 {},
                 NetError::Closed},
        ReadCase{"StalledServer",
                 {send("220 hi"), stall()},
                 100,
                 {"220 hi\r\n"},
                 NetError::Timeout,
                 1s}),
    RowName{});

} // namespace
} // namespace Platform
