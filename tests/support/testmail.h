// A TSecureMail as the program makes it, for tests: over a program directory of the test,
// with the traffic log "Lumomail.log" and the journal there, and the test's trusted roots.
#pragma once

#include "mail/mailreporting.h"
#include "mail/securemail.h"
#include "tests/support/idlelimits.h"

#include <QDir>
#include <QString>
#include <chrono>
#include <memory>

namespace TestSupport {

struct TestMailOptions {
    QString caFile;
    bool debug = false;
    Platform::Pump pump = {};
    std::chrono::milliseconds idleLimit = generousIdleLimit;
    qint64 messageSizeLimit = Mail::MaxMessageBytes;
};

inline const QString trafficLogName = QStringLiteral("Lumomail.log");

// Makes `programDirectory` (ending with "/") when it is missing.
inline std::unique_ptr<Mail::TSecureMail>
makeTestMail(Mail::StatusDisplay& display, const QString& programDirectory, TestMailOptions options)
{
    QDir().mkpath(programDirectory);
    return std::make_unique<Mail::TSecureMail>(Mail::TSecureMail::Environment{
        .display = display,
        .programDirectory = programDirectory,
        .trafficLogFile = programDirectory + trafficLogName,
        .caFile = std::move(options.caFile),
        .debug = options.debug,
        .pump = std::move(options.pump),
        .idleLimit = options.idleLimit,
        .messageSizeLimit = options.messageSizeLimit,
    });
}

} // namespace TestSupport
