// The program assembled for its runs, in one place for the desktop program and
// lumomail-cli: the switch words, the settings record and the stored password, the mail
// object with its recipient, the runs with their timer and memo.txt, and the program's
// start in its order. The front ends show what it holds, answer its start's questions and
// forward their commands to it.
#pragma once

#include "mail/securemail.h"
#include "platform/dataprotection.h"
#include "platform/registryerror.h"
#include "platform/registrystore.h"
#include "runs/mailruns.h"
#include "runs/runreport.h"
#include "runs/runtimer.h"
#include "settings/lumomailsetup.h"
#include "settings/password.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace Runs {

// The switch words of the command line, matched whole in any letter case.
struct SwitchWords {
    bool debug = false;         // "debug": failures are not caught; sent files are kept
    bool deleteOnServer = true; // "nodelete": fetched messages stay in the mailbox
    bool noUpdate = false;      // "noupdate": no look for a new release at start
    QStringList rest;           // the other arguments, in their order
};
[[nodiscard]] SwitchWords takeSwitchWords(const QStringList& arguments);

// The one recipient of every outgoing message: the drop mailbox of this build.
[[nodiscard]] QByteArray dropMailbox();

// Without repetition, the first run comes this long after the start (milliseconds).
inline constexpr int FirstRunDelay = 1000;

class Program {
public:
    struct Environment {
        QString registryFile;
        QString keyFile; // the password protection key, where no keyring runs
        // The user's keyring, which keeps the protection key whenever one runs; none: the
        // key file only.
        const Platform::SecretKeyring* keyring = nullptr;
        QString programDirectory; // ends with "/": memo.txt, the traffic log, ca.pem, journal
        SwitchWords switches;
        // Runs without anyone logged in (the service): a password under the key file stays
        // there, since after the next boot no logon would unlock a keyring holding its key.
        bool unattended = false;
    };

    // Nothing is loaded yet; the timer is off.
    explicit Program(Environment environment);

    // What shows the runs. The pump is called while a run waits on the network; the idle
    // limit is how long a silent connection is waited for (none: the mail object's own).
    struct Views {
        RunEvents events;
        MessagePane& messagePane;
        RunLog& runLog;
        Platform::Pump pump;
        std::optional<std::chrono::milliseconds> idleLimit;
    };
    // Loads the settings, makes the mail object and the runs over them and loads the
    // message pane from memo.txt. Once. A store that cannot be read whole leaves what could
    // be read loaded and gives the error: the window shows it and goes on, the command line
    // stops.
    [[nodiscard]] std::optional<Platform::RegistryError> assemble(Views views);

    // What the front end asks the user at start. Each answers whether the start goes on: a
    // front end that cannot ask (the command line) says why and stops it.
    struct StartDialogs {
        // The settings, where the user must set them right before a run.
        std::function<bool()> settings;
        // No stored password can be used (none, or `stored` cannot be read here): the
        // password window, which logs in when the user gives one (useGivenPassword).
        std::function<bool(const Settings::StoredPassword& stored)> password;
        // A step that failed; the start goes on with the next one.
        std::function<void(const std::exception& error)> failed;
    };

    // The start, after assemble: the stored password, the settings set right, the timer as
    // the settings say, the password used (the timer on) or asked for, the run log's
    // traffic, the previous start's traffic log removed and the first run's time. False
    // when a dialog stopped it.
    bool start(const StartDialogs& dialogs);
    // The start up to the password, for a single run: the previous start's traffic log
    // stays.
    bool prepareRun(const StartDialogs& dialogs);
    // Logs in with the password the user gave now (setup().ID): stores it (a failure goes to
    // `failed`; the password still serves this run of the program) and switches the timer
    // on.
    void useGivenPassword(const std::function<void(const std::exception&)>& failed);

    // The run log gets the traffic of the runs while LogView is on.
    void applyLogView();
    // Opakovat: a run every Interval seconds; otherwise the timer is off.
    void applyRepetition();

    // The stored password and how it is kept (see Settings::LoadPassword).
    [[nodiscard]] Settings::StoredPassword storedPassword() const;

    [[nodiscard]] const SwitchWords& switches() const { return m_env.switches; }
    [[nodiscard]] const QString& programDirectory() const { return m_env.programDirectory; }
    [[nodiscard]] Settings::TLumoMailSetup& setup() { return m_setup; }
    [[nodiscard]] RunTimer& timer() { return m_timer; } // a tick is the runs' Timer1Timer
    [[nodiscard]] Mail::TSecureMail& mail() { return *m_mail; }
    [[nodiscard]] MailRuns& runs() { return *m_runs; }

private:
    // Logs in with a stored password: it serves the runs, and moves under the keyring's
    // key when a keyring runs now (not unattended).
    void useStoredPassword(const Settings::StoredPassword& stored);
    // The start's last step: the traffic log of the previous start goes, and without
    // repetition the first run comes FirstRunDelay after it.
    void finishStart();

    Platform::RegistryStore m_registry;
    Platform::DataProtection m_protection;
    Settings::TLumoMailSetup m_setup;
    RunTimer m_timer;
    std::unique_ptr<Mail::TSecureMail> m_mail;
    std::unique_ptr<MailRuns> m_runs;
    Environment m_env;
    RunLog* m_runLog = nullptr;
    std::unique_ptr<MailProgressEvents> m_mailProgress;
};

// The program as installed for this user: the platform's registry store, key file and
// program directory, with the switch words among `arguments`.
[[nodiscard]] Program::Environment installedProgram(const QStringList& arguments,
                                                    const Platform::SecretKeyring* keyring);

} // namespace Runs
