// The runs with everything they tell recorded: their events (one ordered list), the message
// pane, the run log and a real RunTimer. Settings, export, import and program directories live in a
// temporary directory.
#pragma once

#include "platform/windows1250.h"
#include "runs/mailruns.h"
#include "tests/support/czech.h"
#include "tests/support/testfiles.h"
#include "tests/support/testmail.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace RunsTest {

using TestSupport::czech;

// The timer needs an application object; one for the whole program.
class ApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        static int argc = 1;
        static char name[] = "runs_tests";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            m_app = std::make_unique<QCoreApplication>(argc, argv);
    }
    void TearDown() override { m_app.reset(); }

private:
    std::unique_ptr<QCoreApplication> m_app;
};

inline ::testing::Environment* const applicationEnvironment =
    ::testing::AddGlobalTestEnvironment(new ApplicationEnvironment);

// One line per event the runs tell, "<kind>" or "<kind> <text>". The status and error
// texts are also kept as they stand.
class RecordingEvents {
public:
    QByteArrayList events;
    QByteArray statusLabel;
    QByteArray errorLabel;
    // Called while the event is handled, where a front end may show a modal box and its
    // event loop keeps running.
    std::function<void()> duringReceived;
    std::function<void()> duringStatus;

    void record(const Runs::RunEvent& event)
    {
        using Kind = Runs::RunEvent::Kind;
        switch (event.kind) {
        case Kind::RunStarted:
            events << "run started";
            break;
        case Kind::Status:
            statusLabel = event.text;
            events << "status " + event.text;
            if (duringStatus)
                duringStatus();
            break;
        case Kind::MailStatus:
            statusLabel = event.text;
            events << "title " + event.text;
            break;
        case Kind::Error:
            errorLabel = event.text;
            events << "error " + event.text;
            break;
        case Kind::Beep:
            events << "beep";
            break;
        case Kind::NothingToSend:
            events << "nothing to send";
            break;
        case Kind::ReceivingStarted:
            events << "receiving";
            break;
        case Kind::Received:
            events << "received " + QByteArray::number(event.count);
            if (duringReceived)
                duringReceived();
            break;
        case Kind::FileNotDeleted:
            events << "not deleted " + Platform::toWindows1250(event.file);
            break;
        }
    }
    Runs::RunEvents sink()
    {
        return [this](const Runs::RunEvent& event) {
            record(event);
        };
    }

    // The events without the mail object's progress texts and beeps.
    QByteArrayList runEvents() const
    {
        QByteArrayList told;
        for (const QByteArray& event : events) {
            if (!event.startsWith("title ") && event != "beep")
                told << event;
        }
        return told;
    }
};

class RecordingPane : public Runs::MessagePane {
public:
    QByteArrayList content{QByteArray()}; // as loaded without memo.txt: one empty line
    bool modified = false;

    int lineCount() const override { return int(content.size()); }
    void insertLine(int index, const QByteArray& line) override
    {
        content.insert(qBound(0, index, int(content.size())), line);
        modified = true;
    }
    QByteArrayList lines() const override { return content; }
    void setLines(const QByteArrayList& lines) override
    {
        content = lines;
        modified = false;
    }
    void removeLinesFrom(int index) override
    {
        content.erase(content.begin() + index, content.end());
        modified = true;
    }
    bool isModified() const override { return modified; }
};

class RecordingLog : public Runs::RunLog {
public:
    QByteArrayList lines;
    int clears = 0;
    std::function<void(const QByteArray&)> onLine;

    int lineCount() const override { return int(lines.size()); }
    void insertLine(int index, const QByteArray& line) override
    {
        lines.insert(qBound(0, index, int(lines.size())), line);
        if (onLine)
            onLine(line);
    }
    // What the window does with its run log when a run starts.
    void clear()
    {
        lines.clear();
        ++clears;
    }
};

class RunsFixture : public ::testing::Test {
protected:
    QTemporaryDir dir;
    Platform::RegistryStore registry{dir.filePath(QStringLiteral("registry.reg"))};
    Settings::TLumoMailSetup setup{registry};
    RecordingEvents told;
    std::unique_ptr<Runs::MailProgressEvents> mailProgress;
    RecordingPane pane;
    RecordingLog runLog;
    int ticks = 0;
    Runs::RunTimer timer{[this] {
        ++ticks;
    }};
    bool debug = false;
    std::unique_ptr<Mail::TSecureMail> mail;
    std::unique_ptr<Runs::MailRuns> runs;

    RunsFixture()
    {
        setup.Jmeno = czech("MUDr. Jiří Řezníček");
        setup.Username = "lekar@lumo.example";
        setup.ID = "heslo-lekar";
        setup.Host = "127.0.0.1";
        setup.LogView = true;
        setup.SMTPpovolit = true;
        setup.POPpovolit = true;
        setup.Interval = 60;
        setup.LogFileName = "Lumomail.log";
        setup.Adr = Platform::toWindows1250(exportDir());
        setup.AdrImp = Platform::toWindows1250(importDir());
        QDir().mkpath(programDirectory());
        QDir().mkpath(importDir());
    }

    // The events as a front end takes them: recorded, and the run log cleared at a run's
    // start.
    Runs::RunEvents frontEnd()
    {
        return [this](const Runs::RunEvent& event) {
            if (event.kind == Runs::RunEvent::Kind::RunStarted)
                runLog.clear();
            told.record(event);
        };
    }

    QString exportDir() const { return dir.path() + QStringLiteral("/export/"); }
    QString importDir() const { return dir.path() + QStringLiteral("/import/"); }
    QString programDirectory() const { return dir.path() + QStringLiteral("/home/"); }

    // The mail object and the runs as the main window makes them, with the settings as they
    // stand.
    Runs::MailRuns& makeRuns(const QString& caFile, Platform::Pump pump = {},
                             const QByteArray& dropAddress = "data@lumo.example")
    {
        mailProgress = std::make_unique<Runs::MailProgressEvents>(frontEnd());
        mail =
            TestSupport::makeTestMail(*mailProgress, programDirectory(),
                                      {.caFile = caFile, .debug = debug, .pump = std::move(pump)});
        mail->setEmailTo("Lumo data <" + dropAddress + '>');
        mail->MemoLog = setup.LogView ? &runLog : nullptr;
        runs = std::make_unique<Runs::MailRuns>(Runs::MailRuns::Environment{
            setup, *mail, frontEnd(), pane, runLog, timer, programDirectory(), debug, true});
        return *runs;
    }
};

using TestSupport::entriesUnder;
using TestSupport::readFile;
using TestSupport::writeFile;

inline QByteArray event(const char* kind, const QByteArray& text)
{
    return QByteArray(kind) + ' ' + text;
}

} // namespace RunsTest
