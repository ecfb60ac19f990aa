// A TSecureMail with everything it reports to recorded, and its program directory and
// trusted test CA in a temporary directory.
#pragma once

#include "mail/mailreporting.h"
#include "mail/securemail.h"
#include "tests/support/czech.h"
#include "tests/support/testcerts.h"
#include "tests/support/testmail.h"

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

using TestSupport::czech;

class MailFixture : public ::testing::Test {
protected:
    QTemporaryDir dir;
    RecordingDisplay display;
    RecordedMemo runLog;
    bool debug = false;
    qint64 messageSizeLimit = Mail::MaxMessageBytes;
    std::chrono::milliseconds idleLimit = TestSupport::generousIdleLimit;
    std::unique_ptr<Mail::TSecureMail> mail;

    QString programDirectory() const { return dir.path() + QStringLiteral("/home/"); }

    // Makes the mail object as the program does.
    Mail::TSecureMail& makeMail(const QString& caFile = TestSupport::testCertificates().caFile)
    {
        mail = TestSupport::makeTestMail(display, programDirectory(),
                                         {.caFile = caFile,
                                          .debug = debug,
                                          .idleLimit = idleLimit,
                                          .messageSizeLimit = messageSizeLimit});
        mail->MemoLog = &runLog;
        return *mail;
    }
};

} // namespace MailTest
