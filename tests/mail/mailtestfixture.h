// A TSecureMail with everything it reports to recorded, and its settings, program
// directory and trusted test CA in a temporary directory.
#pragma once

#include "mail/mailreporting.h"
#include "mail/securemail.h"
#include "platform/registrystore.h"
#include "platform/windows1250.h"
#include "settings/lumomailsetup.h"
#include "tests/support/testcerts.h"

#include <QByteArrayList>
#include <QDir>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace MailTest {

class RecordedMemo : public Mail::MemoLines {
public:
    QByteArrayList lines;
    int lineCount() const override { return int(lines.size()); }
    void insertLine(int index, const QByteArray& line) override { lines.insert(index, line); }
};

class RecordingDisplay : public Mail::StatusDisplay {
public:
    QByteArrayList statuses;
    QByteArray error;
    int beeps = 0;
    std::function<void()> onBeep; // a test's hook into the moment a part is looked at
    // A test's hook into the moment a status is shown, such as a piece of a message sent.
    std::function<void(const QByteArray&)> onStatus;
    void showStatus(const QByteArray& text) override
    {
        statuses.append(text);
        if (onStatus)
            onStatus(text);
    }
    void showError(const QByteArray& text) override { error = text; }
    void beep() override
    {
        ++beeps;
        if (onBeep)
            onBeep();
    }
};

// The Czech texts as the tests expect them, Windows-1250.
inline QByteArray czech(const char* utf8)
{
    return Platform::windows1250(utf8);
}

class MailFixture : public ::testing::Test {
protected:
    QTemporaryDir dir;
    Platform::RegistryStore registry{dir.filePath(QStringLiteral("registry.reg"))};
    Settings::TLumoMailSetup setup{registry};
    RecordingDisplay display;
    RecordedMemo runLog;
    bool debug = false;
    qint64 messageSizeLimit = Mail::MaxMessageBytes;
    std::unique_ptr<Mail::TSecureMail> mail;

    QString programDirectory() const { return dir.path() + QStringLiteral("/home/"); }

    // Makes the mail object as the main window does, with the settings as they stand.
    Mail::TSecureMail& makeMail(const QString& caFile = TestSupport::testCertificates().caFile)
    {
        setup.LogFileName = "Lumomail.log";
        QDir().mkpath(programDirectory());
        mail = std::make_unique<Mail::TSecureMail>(
            Mail::TSecureMail::Environment{setup,
                                           display,
                                           programDirectory(),
                                           caFile,
                                           debug,
                                           {},
                                           std::chrono::milliseconds(1500),
                                           messageSizeLimit});
        mail->MemoLog = &runLog;
        return *mail;
    }
};

} // namespace MailTest
