// Names the import directory's file system refuses, and a link() that NFS answers twice.
// Runs with refusingfs.so preloaded, which plays such a file system below "refusing/".
#include "tests/mail/receivefixture.h"
#include "tests/support/printers.h"

#include <QDir>
#include <QFile>

using namespace MailTest;
using namespace TestSupport;

namespace {

// Saves into "refusing/" below the fixture's directory, where the preloaded shim plays the
// refusing file system.
class NameRefusalTest : public ReceiveTest {
protected:
    QString importDir() const { return dir.path() + QStringLiteral("/refusing/"); }

    void receive(const Script& script)
    {
        ScriptedServer server(testCertificates().localhost, script);
        Mail::TSecureMail& m = prepare(server.port());
        // The directory is made before ReceiveMail runs, because the client saves into it and does
        // not make it itself in this test.
        QDir().mkpath(importDir());
        // Replaces the directory that prepare() set, in the same Windows-1250 form.
        m.PopDir = Platform::toWindows1250(importDir());
        // true asks the run to delete what it has stored; messages passed with deleted = false
        // expect no DELE instead.
        receivedCount_ = m.ReceiveMail(messages, true);
        ASSERT_TRUE(server.waitUntilDone());
        EXPECT_EQ(server.failures(), QStringList());
    }

    // Files only, sorted by name, so the expectations can list names alphabetically.
    QStringList saved() const { return QDir(importDir()).entryList(QDir::Files, QDir::Name); }
};

// Each file's content is "<name/>", so reading a saved file tells which attachment name it came
// from.
QByteArray withFiles(const QByteArrayList& names)
{
    QByteArrayList parts;
    for (const QByteArray& name : names)
        parts << attachmentPart("filename=\"" + name + '"', "<" + name + "/>");
    return multipart("", parts);
}

// Message 1's names are refused in their own form and saved in their Windows form: "CON.xml"
// becomes "CON_.xml", and the trailing dot and space of "vysledky. " each become "_". Message 2
// holds REFUSED.xml, so it expects no DELE, yet its lab.11n is still saved. Message 3 shows the
// run goes on.
TEST_F(NameRefusalTest, RefusedNamesAreSavedInTheirWindowsFormAndOnlyTheirMessageWaits)
{
    ASSERT_NE(qgetenv("LD_PRELOAD").indexOf("refusingfs"), -1) << "run without the shim";
    receive(loggedIn(3) + fetched(1, withFiles({"CON.xml", "vysledky. "})) +
            fetched(2, withFiles({"REFUSED.xml", "lab.11n"}), false) +
            fetched(3, withFiles({"dalsi.xml"})) + quit());

    EXPECT_EQ(saved(), (QStringList{QStringLiteral("CON_.xml"), QStringLiteral("dalsi.xml"),
                                    QStringLiteral("lab.11n"), QStringLiteral("vysledky__")}));
    QFile con(importDir() + QStringLiteral("CON_.xml"));
    ASSERT_TRUE(con.open(QIODevice::ReadOnly));
    EXPECT_EQ(con.readAll(), QByteArray("<CON.xml/>"));
    const QByteArray dir = Platform::toWindows1250(importDir());
    EXPECT_TRUE(runLog.lines.contains("Soubor " + dir + "CON.xml" + czech(" přejmenován na ") +
                                      dir + "CON_.xml"))
        << runLog.lines.join('\n').toStdString();
    EXPECT_TRUE(runLog.lines.contains(
        czech("Zpráva 2 zůstává na serveru: soubor REFUSED.xml nelze uložit, systém souborů "
              "odmítá jeho jméno.")))
        << runLog.lines.join('\n').toStdString();
    // One per saved file: CON_.xml and vysledky__ from message 1, lab.11n from message 2,
    // dalsi.xml from message 3.
    EXPECT_EQ(receivedCount_, 4);
}

// A message of more files than one commit holds has its first files committed before its
// last are written: a name refused in an early step still keeps the message on the server.
TEST_F(NameRefusalTest, NameRefusedInAnEarlyCommitKeepsItsMessage)
{
    ASSERT_NE(qgetenv("LD_PRELOAD").indexOf("refusingfs"), -1) << "run without the shim";
    QByteArrayList names{"REFUSED.xml"};
    // REFUSED.xml comes first, followed by FilesPerCommit more files, so the message holds one
    // file more than a commit.
    for (int file = 1; file <= Mail::FilesPerCommit; ++file)
        names << "f" + QByteArray::number(file) + ".xml";
    receive(loggedIn(2) + fetched(1, withFiles(names), false) +
            fetched(2, withFiles({"dalsi.xml"})) + quit());

    // All FilesPerCommit f-files plus dalsi.xml are on disk, even though message 1 stays on the
    // server.
    EXPECT_EQ(saved().size(), Mail::FilesPerCommit + 1);
    EXPECT_TRUE(saved().contains(QStringLiteral("dalsi.xml")));
    EXPECT_TRUE(runLog.lines.contains(
        czech("Zpráva 1 zůstává na serveru: soubor REFUSED.xml nelze uložit, systém souborů "
              "odmítá jeho jméno.")))
        << runLog.lines.join('\n').toStdString();
}

// The shim answers link() for this name twice. The file must keep the name it was given, and no
// rename may be logged.
TEST_F(NameRefusalTest, LinkThatNfsAnswersTwiceIsOurOwnName)
{
    receive(loggedIn(1) + fetched(1, withFiles({"nfs-retransmit.xml"})) + quit());

    EXPECT_EQ(saved(), QStringList{QStringLiteral("nfs-retransmit.xml")});
    EXPECT_EQ(receivedCount_, 1);
    for (const QByteArray& line : runLog.lines)
        EXPECT_FALSE(line.contains(czech("přejmenován"))) << line.constData();
}

} // namespace
