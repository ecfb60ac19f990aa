// lumomail-cli: the program's work without a window, over the same core.
//
// runCli takes its streams and file locations from the caller, so that tests run every
// command in process. A failure is one line on `err` and a non-zero status.
#pragma once

#include <QIODevice>
#include <QString>
#include <QStringList>
#include <functional>

namespace Cli {

struct Environment {
    QIODevice& in;
    QIODevice& out;
    QIODevice& err;
    QString registryFile;     // the registry store
    QString keyFile;          // the password protection key
    QString programDirectory; // ends with "/": memo.txt, the traffic log, ca.pem, the run lock
    // Switches terminal echo of `in` on or off (login); empty where `in` is no terminal.
    std::function<void(bool on)> setInputEcho;
};

// Exit statuses.
enum Status : int {
    Success = 0,
    Failure = 1, // the command ran and failed
    Usage = 2,   // the command line was wrong
};

// Runs one command line (without the program name).
int runCli(const QStringList& arguments, Environment& environment);

} // namespace Cli
