// lumomail-cli: the program's work without a window, over the same core.
//
// runCli takes its streams and file locations from the caller, so that tests run every
// command in process. A failure is one line on `err` and a non-zero status.
#pragma once

#include <QCoreApplication>
#include <QIODevice>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace Platform {
class SecretKeyring;
}

namespace Cli {

struct Environment {
    QIODevice& in;
    QIODevice& out;
    QIODevice& err;
    QString registryFile;     // the registry store
    QString keyFile;          // the password protection key, where no keyring runs
    QString programDirectory; // ends with "/": memo.txt, the traffic log, ca.pem, the run lock
    QString autostartFile;    // the desktop program's autostart entry
    // Switches terminal echo of `in` on or off (login); empty where `in` is no terminal.
    std::function<void(bool on)> setInputEcho;
    // The user's keyring, which keeps the protection key whenever one runs; none: the key
    // file only.
    const Platform::SecretKeyring* keyring = nullptr;
};

// Exit statuses.
enum Status : int {
    Success = 0,
    Failure = 1, // the command ran and failed
    Usage = 2,   // the command line was wrong
};

// Runs one command line (without the program name).
int runCli(const QStringList& arguments, Environment& environment);

// The application object for the command line `argc`/`argv` (with the program name): a
// QCoreApplication, so that the tool runs where there is no display, except for a command
// that lays text out in fonts (view --pdf), which gets a GUI application on the offscreen
// platform. `argc` must outlive the application.
std::unique_ptr<QCoreApplication> createApplication(int& argc, char** argv);

} // namespace Cli
