// The program assembled for its runs, in one place for the desktop program and
// lumomail-cli: the switch words, the settings record and the stored password, the mail
// object with its recipient, the runs with their timer and memo.txt, and the rules of the
// program's start. The front ends show what it holds and forward their commands to it.
#pragma once

#include "mail/securemail.h"
#include "platform/dataprotection.h"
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
    };

    // The settings are not loaded yet; the timer is off.
    explicit Program(Environment environment);

    // Loads the settings. Throws Platform::RegistryError; what could be read stays loaded.
    void loadSettings();

    // What shows the runs. The pump is called while a run waits on the network; the idle
    // limit is how long a silent connection is waited for (none: the mail object's own).
    struct Views {
        RunEvents events;
        MessagePane& messagePane;
        RunLog& runLog;
        Platform::Pump pump;
        std::optional<std::chrono::milliseconds> idleLimit;
    };
    // Makes the mail object and the runs over the loaded settings and loads the message
    // pane from memo.txt. Once, after loadSettings.
    void assemble(Views views);

    // The stored password and how it is kept (see Settings::LoadPassword).
    [[nodiscard]] Settings::StoredPassword storedPassword() const;
    // Logs in with a stored password: it serves the runs, and moves under the keyring's
    // key when a keyring runs now.
    void useStoredPassword(const Settings::StoredPassword& stored);
    // Stores the password the user gave (Settings::SavePassword, which throws).
    void savePassword();

    // The run log gets the traffic of the runs while LogView is on.
    void applyLogView();
    // Opakovat: a run every Interval seconds; otherwise the timer is off.
    void applyRepetition();
    // The start's last step: the traffic log of the previous start goes, and without
    // repetition the first run comes FirstRunDelay after it.
    void finishStart();

    [[nodiscard]] const SwitchWords& switches() const { return m_env.switches; }
    [[nodiscard]] const QString& programDirectory() const { return m_env.programDirectory; }

    Platform::RegistryStore registry;
    Platform::DataProtection protection;
    Settings::TLumoMailSetup setup;
    RunTimer timer; // a tick is the runs' Timer1Timer
    std::unique_ptr<Mail::TSecureMail> mail;
    std::unique_ptr<MailRuns> runs;

private:
    Environment m_env;
    RunLog* m_runLog = nullptr;
    std::unique_ptr<MailProgressEvents> m_mailProgress;
};

// The program as installed for this user: the platform's registry store, key file and
// program directory, with the switch words among `arguments`.
[[nodiscard]] Program::Environment installedProgram(const QStringList& arguments,
                                                    const Platform::SecretKeyring* keyring);

} // namespace Runs
