// The runs with everything they write to recorded: the progress window, message boxes, tray
// icon and viewer (one ordered list of events), the message pane, the run log and a real
// RunTimer. Settings, export, import and program directories live in a temporary directory.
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

// One event per call, "<kind>" or "<kind> <text>". The labels also keep their last text.
class RecordingUi : public Runs::RunUi {
public:
    QByteArrayList events;
    QByteArray statusLabel;
    QByteArray errorLabel;
    bool windowVisible = true;
    bool answerYes = true;
    // Called inside the modal parts, where the window's event loop keeps running.
    std::function<void()> duringNotice;
    std::function<void()> duringStatus;

    void showStatus(const QByteArray& text) override
    {
        statusLabel = text;
        events << "title " + text;
    }
    void showError(const QByteArray& text) override
    {
        errorLabel = text;
        events << "error " + text;
    }
    void beep() override { events << "beep"; }
    void showProgressWindow() override { events << "show"; }
    void hideProgressWindow() override { events << "hide"; }
    void setStatusLabel(const QByteArray& text) override
    {
        statusLabel = text;
        events << "status " + text;
        if (duringStatus)
            duringStatus();
    }
    void repaintProgressWindow() override { events << "repaint"; }
    void errorBox(const QByteArray& text) override { events << "errorBox " + text; }
    void noticeBox(const QByteArray& caption, const QByteArray& text) override
    {
        events << "notice " + caption + '|' + text;
        if (duringNotice)
            duringNotice();
    }
    bool askYesNo(const QByteArray& caption, const QByteArray& text) override
    {
        events << "ask " + caption + '|' + text;
        return answerYes;
    }
    bool mainWindowVisible() const override { return windowVisible; }
    void bringToFront() override { events << "front"; }
    void setTrayHint(const QByteArray& text) override { events << "hint " + text; }
    void setTrayPicture(int picture) override
    {
        events << "picture " + QByteArray::number(picture);
    }
    void ShowReceivedData() override { events << "viewer"; }

    // The events without the mail object's progress texts in the title.
    QByteArrayList windowEvents() const
    {
        QByteArrayList shown;
        for (const QByteArray& event : events) {
            if (!event.startsWith("title ") && event != "beep")
                shown << event;
        }
        return shown;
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
    void clear() override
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
    RecordingUi ui;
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

    QString exportDir() const { return dir.path() + QStringLiteral("/export/"); }
    QString importDir() const { return dir.path() + QStringLiteral("/import/"); }
    QString programDirectory() const { return dir.path() + QStringLiteral("/home/"); }

    // The mail object and the runs as the main window makes them, with the settings as they
    // stand.
    Runs::MailRuns& makeRuns(const QString& caFile, Platform::Pump pump = {},
                             const QByteArray& dropAddress = "data@lumo.example")
    {
        mail = TestSupport::makeTestMail(
            ui, programDirectory(), {.caFile = caFile, .debug = debug, .pump = std::move(pump)});
        mail->setEmailTo("Lumo data <" + dropAddress + '>');
        mail->MemoLog = setup.LogView ? &runLog : nullptr;
        runs = std::make_unique<Runs::MailRuns>(Runs::MailRuns::Environment{
            setup, *mail, ui, pane, runLog, timer, programDirectory(), debug, true});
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
