#include "mailtestfixture.h"
#include "pop3session.h"
#include "printers.h"
#include "scriptedserver.h"

#include <QDir>
#include <QFile>

using namespace MailTest;
using namespace TestSupport;

namespace {

const QByteArray user = "lekar@lumo.example";
const QByteArray password = "heslo-42";

// A multipart message whose preamble is `preamble` and which carries the given parts
// (each a complete part: headers, blank line, content).
QByteArray multipart(const QByteArray& preamble, const QByteArrayList& parts)
{
    QByteArray message = "From: server@lumo.example\r\nTo: " + user +
                         "\r\nSubject: data\r\nMIME-Version: 1.0\r\n"
                         "Content-Type: multipart/mixed; boundary=\"XX\"\r\n\r\n" +
                         preamble;
    for (const QByteArray& part : parts)
        message += "\r\n--XX\r\n" + part;
    return message + "\r\n--XX--\r\n";
}

QByteArray attachmentPart(const QByteArray& nameParameter, const QByteArray& content,
                          const QByteArray& type = "application/xml")
{
    return "Content-Type: " + type +
           "\r\nContent-Transfer-Encoding: base64\r\n"
           "Content-Disposition: attachment; " +
           nameParameter + "\r\n\r\n" + content.toBase64() + "\r\n";
}

// RETR's answer: the message, dot-stuffed, and the closing dot.
ScriptStep retrieved(const QByteArray& message)
{
    QByteArray stuffed = message;
    stuffed.replace("\r\n.", "\r\n..");
    if (stuffed.startsWith('.'))
        stuffed.prepend('.');
    return sendRaw("+OK message follows\r\n" + stuffed + ".\r\n");
}

Script loggedIn(int count, bool pipelining = false)
{
    return {send("+OK POP3 ready"),
            expectExactly("CAPA"),
            pipelining ? send("+OK", "USER", "PIPELINING", ".") : send("+OK", "USER", "."),
            expectExactly("USER " + user),
            send("+OK"),
            expectExactly("PASS " + password),
            send("+OK logged in"),
            expectExactly("STAT"),
            send("+OK " + QByteArray::number(count) + " 1000")};
}

Script fetched(int number, const QByteArray& message, bool deleted = true)
{
    Script steps{expectExactly("RETR " + QByteArray::number(number)), retrieved(message)};
    if (deleted)
        steps.insert(steps.end(),
                     {expectExactly("DELE " + QByteArray::number(number)), send("+OK deleted")});
    return steps;
}

Script quit()
{
    return {expectExactly("QUIT"), send("+OK bye"), closeConnection()};
}

Script operator+(Script a, const Script& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class ReceiveTest : public MailFixture {
protected:
    RecordedMemo messages;

    QString importDir() const { return dir.path() + QStringLiteral("/import/"); }

    Mail::TSecureMail& prepare(quint16 port)
    {
        QDir().mkpath(importDir());
        Mail::TSecureMail& m = makeMail();
        m.Host = "127.0.0.1";
        m.PortPOP = port;
        m.UserName = user;
        m.Password = password;
        m.PopDir = Platform::toWindows1250(importDir());
        messages.lines = {QByteArray()};
        return m;
    }

    QByteArray fileContent(const QString& name) const
    {
        QFile file(importDir() + name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
    }

    QStringList importedNames() const
    {
        return QDir(importDir()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }

    void receive(const Script& script, bool deleteOnServer = true)
    {
        ScriptedServer server(testCertificates().localhost, script);
        mail_ = &prepare(server.port());
        mail_->ReceiveMail(messages, deleteOnServer);
        ASSERT_TRUE(server.waitUntilDone());
        EXPECT_EQ(server.failures(), QStringList());
    }

    Mail::TSecureMail* mail_ = nullptr;
};

} // namespace

TEST_F(ReceiveTest, SavesAttachmentsAndInsertsTextsNewestMessageFirst)
{
    const QByteArray first = multipart("A\r\n", {attachmentPart("filename=\"a.xml\"", "<one/>")});
    const QByteArray second =
        multipart("This message is in MIME format.\r\n\r\nB\r\nCommuniGate Pro\r\n",
                  {attachmentPart("filename=\"a.xml\"", "<two/>")});
    receive(loggedIn(2) + fetched(1, first) + fetched(2, second) + quit());

    EXPECT_EQ(mail_->ReceivedCount, 2);
    EXPECT_TRUE(mail_->SendOK);
    EXPECT_EQ(importedNames(), (QStringList{QStringLiteral("a.xml"), QStringLiteral("a.xml_1")}));
    EXPECT_EQ(fileContent(QStringLiteral("a.xml")), QByteArray("<one/>"));
    EXPECT_EQ(fileContent(QStringLiteral("a.xml_1")), QByteArray("<two/>"));
    EXPECT_EQ(messages.lines, (QByteArrayList{"", "B", "A"}));
    const QByteArray base = Platform::toWindows1250(importDir()) + "a.xml";
    EXPECT_TRUE(runLog.lines.contains("Soubor " + base + czech(" přejmenován na ") + base + "_1"));
    EXPECT_TRUE(runLog.lines.contains(czech("Počet přijatých zpráv: 2")));
}

TEST_F(ReceiveTest, NumberIsAppendedToTheNameTheAttachmentBrings)
{
    QDir().mkpath(importDir());
    for (const char* name : {"a.xml", "a.xml_1"}) {
        QFile file(importDir() + QLatin1String(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("kept");
    }
    receive(loggedIn(1) + fetched(1, multipart("", {attachmentPart("filename=\"a.xml\"", "new")})) +
            quit());
    EXPECT_EQ(fileContent(QStringLiteral("a.xml")), QByteArray("kept"));
    EXPECT_EQ(fileContent(QStringLiteral("a.xml_1")), QByteArray("kept"));
    EXPECT_EQ(fileContent(QStringLiteral("a.xml_2")), QByteArray("new"));
}

struct NameCase {
    const char* name;
    QByteArray part;
    QString savedAs; // empty: not saved
};

void PrintTo(const NameCase& c, std::ostream* os)
{
    *os << c.name;
}

class ReceiveNameTest : public ReceiveTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(ReceiveNameTest, SavesUnderTheDecodedSafeName)
{
    receive(loggedIn(1) + fetched(1, multipart("", {GetParam().part})) + quit());
    if (GetParam().savedAs.isEmpty()) {
        EXPECT_EQ(importedNames(), QStringList());
        EXPECT_EQ(mail_->ReceivedCount, 0);
    } else {
        EXPECT_EQ(importedNames(), QStringList{GetParam().savedAs});
        EXPECT_EQ(fileContent(GetParam().savedAs), QByteArray("data"));
        EXPECT_EQ(mail_->ReceivedCount, 1);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Receive, ReceiveNameTest,
    ::testing::Values(
        NameCase{"Plain", attachmentPart("filename=\"v.11n\"", "data"), QStringLiteral("v.11n")},
        NameCase{"Rfc2231Czech",
                 attachmentPart("filename*=utf-8''v%C3%BDsledky%20%C4%8D.1.xml", "data"),
                 QString::fromUtf8("výsledky č.1.xml")},
        NameCase{"Rfc2047Czech",
                 attachmentPart("filename=\"=?iso-8859-2?Q?p=F8=EDjem.xml?=\"", "data"),
                 QString::fromUtf8("příjem.xml")},
        NameCase{"NameParameterOfTheType",
                 "Content-Type: application/octet-stream; name=\"typ.bin\"\r\n"
                 "Content-Transfer-Encoding: base64\r\n\r\n" +
                     QByteArray("data").toBase64() + "\r\n",
                 QStringLiteral("typ.bin")},
        NameCase{"PathInTheName", attachmentPart("filename=\"..\\\\lab/x:y*z?.xml\"", "data"),
                 QStringLiteral(".._lab_x_y_z_.xml")},
        NameCase{"TextWithNameIsNoFile",
                 "Content-Type: text/plain; name=\"poznamka.txt\"\r\n"
                 "Content-Transfer-Encoding: 7bit\r\n\r\nnote\r\n",
                 QString()},
        NameCase{"TextAttachmentIsAFile",
                 attachmentPart("filename=\"zprava.txt\"", "data", "text/plain"),
                 QStringLiteral("zprava.txt")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ReceiveTest, EmptyMailboxCountsZeroAndQuits)
{
    receive(loggedIn(0) + quit());
    EXPECT_EQ(mail_->ReceivedCount, 0);
    EXPECT_FALSE(runLog.lines.join('\n').contains(czech("Počet přijatých zpráv")));
}

TEST_F(ReceiveTest, RefusedRetrievalStaysAndRefusedDeletionIsReported)
{
    receive(loggedIn(2) + Script{expectExactly("RETR 1"), send("-ERR locked")} +
            Script{expectExactly("RETR 2"),
                   retrieved(multipart("", {attachmentPart("filename=\"b.xml\"", "b")})),
                   expectExactly("DELE 2"), send("-ERR cannot")} +
            quit());
    EXPECT_EQ(mail_->ReceivedCount, 1);
    EXPECT_TRUE(runLog.lines.contains(czech("Chyba při mazáni zprávy na serveru.")));
    EXPECT_EQ(display.error,
              czech("Chyba při mazáni zprávy na serveru. Nebyla přenesena žádná data."));
}

TEST_F(ReceiveTest, WithoutDeletionEveryMessageStays)
{
    receive(loggedIn(1) + fetched(1, multipart("x\r\n", {}), false) + quit(), false);
    EXPECT_EQ(messages.lines, (QByteArrayList{"", "x"}));
}

TEST_F(ReceiveTest, PartWithoutTransferEncodingBeeps)
{
    receive(loggedIn(1) + fetched(1, multipart("", {"Content-Type: text/plain\r\n\r\nhello\r\n"})) +
            quit());
    EXPECT_EQ(display.beeps, 1);
}

TEST_F(ReceiveTest, SinglePartMessageGivesItsTextAsBody)
{
    const QByteArray message = "From: a@b\r\nSubject: s\r\nMIME-Version: 1.0\r\n"
                               "Content-Type: text/plain; charset=iso-8859-2\r\n"
                               "Content-Transfer-Encoding: quoted-printable\r\n\r\n"
                               "Dobr=FD den\r\n\r\n.te=E8ka\r\n";
    receive(loggedIn(1) + fetched(1, message) + quit());
    EXPECT_EQ(messages.lines, (QByteArrayList{"", czech("Dobrý den"), czech(".tečka")}));
}

struct LoginFailure {
    const char* name;
    Script script;
    bool connectTexts; // else the user texts
};

void PrintTo(const LoginFailure& c, std::ostream* os)
{
    *os << c.name;
}

class ReceiveLoginTest : public ReceiveTest, public ::testing::WithParamInterface<LoginFailure> {};

TEST_P(ReceiveLoginTest, ReportsItsTextsAndLeavesTheCountAtMinusOne)
{
    receive(GetParam().script);
    EXPECT_FALSE(mail_->SendOK);
    EXPECT_EQ(mail_->ReceivedCount, -1);
    const QByteArray text = GetParam().connectTexts ? czech("Chyba při připojení k serveru.")
                                                    : czech("Chyba při ověřovaní uživatele.");
    EXPECT_EQ(runLog.lines.count(text), 1);
    EXPECT_EQ(display.error, text + czech(" Nebyla přenesena žádná data."));
}

INSTANTIATE_TEST_SUITE_P(
    Receive, ReceiveLoginTest,
    ::testing::Values(
        LoginFailure{"GreetingRefused", {send("-ERR busy"), stall()}, true},
        LoginFailure{"WithoutCapaUserRefused",
                     {send("+OK hi"), expectExactly("CAPA"), send("-ERR unknown command"),
                      expectExactly("USER " + user), send("-ERR no"), stall()},
                     true},
        LoginFailure{"WrongPassword",
                     {send("+OK hi"), expectExactly("CAPA"), send("+OK", "."),
                      expectExactly("USER " + user), send("+OK"), expectExactly("PASS " + password),
                      send("-ERR [AUTH] failed"), stall()},
                     true},
        LoginFailure{"DroppedAfterGreeting", {send("+OK hi"), drop()}, true},
        LoginFailure{"StatRefused",
                     Script{send("+OK hi"), expectExactly("CAPA"), send("-ERR"),
                            expectExactly("USER " + user), send("+OK"),
                            expectExactly("PASS " + password), send("+OK"), expectExactly("STAT"),
                            send("-ERR mailbox locked")} +
                         quit(),
                     false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ReceiveTest, LostConnectionInTheLoopKeepsWhatWasSavedAndTheRestOnTheServer)
{
    ScriptedServer server(
        testCertificates().localhost,
        loggedIn(2) + fetched(1, multipart("", {attachmentPart("filename=\"a.xml\"", "a")})) +
            Script{expectExactly("RETR 2"), sendRaw("+OK\r\nFrom: x\r\nSubject: half"), drop()});
    Mail::TSecureMail& m = prepare(server.port());
    EXPECT_THROW(m.ReceiveMail(messages, true), std::exception);
    ASSERT_TRUE(server.waitUntilDone());
    EXPECT_EQ(server.failures(), QStringList());
    EXPECT_EQ(m.ReceivedCount, 1);
    EXPECT_EQ(importedNames(), QStringList{QStringLiteral("a.xml")}) << "no partial file";
}

// With PIPELINING the next RETR goes out before a message is stored, and each DELE's reply
// is read after the next message: the script follows the order the server sees.
TEST_F(ReceiveTest, PipeliningFetchesAheadAndDeletesOnlyStoredMessages)
{
    receive(loggedIn(3, true) +
            Script{expectExactly("RETR 1"),
                   retrieved(multipart("", {attachmentPart("filename=\"a.xml\"", "a")})),
                   expectExactly("RETR 2"), send("-ERR locked"), expectExactly("DELE 1"),
                   send("+OK deleted"), expectExactly("RETR 3"),
                   retrieved(multipart("", {attachmentPart("filename=\"c.xml\"", "c")})),
                   expectExactly("DELE 3"), send("-ERR cannot")} +
            quit());
    EXPECT_EQ(mail_->ReceivedCount, 2);
    EXPECT_EQ(importedNames(), (QStringList{QStringLiteral("a.xml"), QStringLiteral("c.xml")}));
    EXPECT_EQ(fileContent(QStringLiteral("c.xml")), QByteArray("c"));
    EXPECT_EQ(display.error,
              czech("Chyba při mazáni zprávy na serveru. Nebyla přenesena žádná data."));
}

TEST_F(ReceiveTest, PipeliningReadsTheMessageSentAheadBeforeQuittingOnAFailure)
{
    // The first message cannot be saved while the second is already on its way: that one
    // is read and dropped, neither is deleted, and the server gets its QUIT.
    ScriptedServer server(
        testCertificates().localhost,
        loggedIn(2, true) +
            Script{expectExactly("RETR 1"),
                   retrieved(multipart(
                       "", {attachmentPart("filename=\"" + QByteArray(300, 'n') + "\"", "a")})),
                   expectExactly("RETR 2"),
                   retrieved(multipart("", {attachmentPart("filename=\"b.xml\"", "b")}))} +
            quit());
    Mail::TSecureMail& m = prepare(server.port());
    EXPECT_THROW(m.ReceiveMail(messages, true), std::exception);
    ASSERT_TRUE(server.waitUntilDone());
    EXPECT_EQ(server.failures(), QStringList());
    EXPECT_EQ(importedNames(), QStringList{});
}

// quit() reads the replies still owed before QUIT's own: here the server refuses QUIT,
// which only a client that read the message first can notice.
TEST(Pop3SessionTest, QuitReadsTheRepliesStillOwedFirst)
{
    ScriptedServer server(testCertificates().localhost,
                          {send("+OK POP3 ready"), expectExactly("RETR 1"),
                           retrieved(multipart("x\r\n", {})), expectExactly("QUIT"),
                           send("-ERR not now"), closeConnection()});
    Mail::TrafficLog log{QString()};
    Platform::TlsOptions options;
    options.caFile = testCertificates().caFile;
    Mail::MailConnection connection(options, log, [] {});
    connection.connect("127.0.0.1", server.port());
    Mail::Pop3Session pop3(connection);
    pop3.readGreeting();
    pop3.sendRetrieve(1);
    EXPECT_THROW(pop3.quit(), Mail::MailError);
    connection.close();
    ASSERT_TRUE(server.waitUntilDone());
    EXPECT_EQ(server.failures(), QStringList());
}

TEST_F(ReceiveTest, FileThatCannotBeSavedStopsWithoutDeletingItsMessage)
{
    // The first message is stored and deleted; the second cannot be saved, so it is not
    // deleted, and QUIT commits the first deletion only.
    ScriptedServer server(
        testCertificates().localhost,
        loggedIn(2) + fetched(1, multipart("", {attachmentPart("filename=\"a.xml\"", "a")})) +
            Script{expectExactly("RETR 2"),
                   retrieved(multipart(
                       "", {attachmentPart("filename=\"" + QByteArray(300, 'n') + "\"", "b")}))} +
            quit());
    Mail::TSecureMail& m = prepare(server.port());
    EXPECT_THROW(m.ReceiveMail(messages, true), std::exception);
    ASSERT_TRUE(server.waitUntilDone());
    EXPECT_EQ(server.failures(), QStringList());
    EXPECT_EQ(importedNames(), QStringList{QStringLiteral("a.xml")});
}
