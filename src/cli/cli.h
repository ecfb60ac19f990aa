// lumomail-cli: the program's work without a window, over the same core.
//
// runCli takes its streams and file locations from the caller, so that tests run every
// command in process. A failure is one line on `err` and a non-zero status.
#pragma once

#include <QCoreApplication>
#include <QIODevice>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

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
    // Silence after which a mail connection counts as lost; none: the transport's own
    // (tests shorten it).
    std::optional<std::chrono::milliseconds> idleLimit = std::nullopt;
};

// Exit statuses, numbered as sysexits.h numbers them (as msmtp does), so that a script or
// a service manager can tell a wrong password from a server that is down. Which failure
// gives which status is decided in one place: exitstatus.h.
enum Status : int {
    Success = 0,
    Usage = 64,            // EX_USAGE: the command line was wrong
    DataError = 65,        // EX_DATAERR: a local file, the input or the settings store unreadable
    Unavailable = 69,      // EX_UNAVAILABLE: the server unreachable or unusable
    Software = 70,         // EX_SOFTWARE: a fault of the program itself
    IoError = 74,          // EX_IOERR: a received file, the store or the output not written
    TemporaryFailure = 75, // EX_TEMPFAIL: time-out, another run in progress, a 4xx refusal
    NoPermission = 77,     // EX_NOPERM: the login or the server's certificate refused
    Configuration = 78,    // EX_CONFIG: settings missing or invalid, no stored password
};

// The file locations of the program as installed for this user (the registry store, the key
// file, the program directory, the autostart entry), with the given streams.
[[nodiscard]] Environment installedEnvironment(QIODevice& in, QIODevice& out, QIODevice& err);

// Runs one command line (without the program name).
int runCli(const QStringList& arguments, Environment& environment);

// The application object for the command line `argc`/`argv` (with the program name): a
// QCoreApplication, so that the tool runs where there is no display, except for a command
// that lays text out in fonts (view --pdf), which gets a GUI application on the offscreen
// platform. `argc` must outlive the application.
std::unique_ptr<QCoreApplication> createApplication(int& argc, char** argv);

} // namespace Cli
