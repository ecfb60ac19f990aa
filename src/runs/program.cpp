/*
 * Assembles the program from an Environment and runs its start. The constructor builds the
 * registry store, the password protection, the settings record over that store and the run timer,
 * with nothing loaded. assemble then loads the settings, makes the mail object with paths under
 * the program directory, makes the runs over the settings, the mail object and the views, and
 * fills the message pane from memo.txt. start runs prepareRun and then finishStart. The timer and
 * the runs share m_setup. A tick reaches the runs only once assemble has made them.
 */
#include "runs/program.h"

#include "buildconfig.h"
#include "platform/programpaths.h"
#include "platform/windows1250.h"
#include "runs/memofile.h"
#include "runs/runtexts.h"

#include <QFile>

namespace Runs {

// Each argument is compared whole and in any letter case, so "NoDelete" counts but "nodelete=1"
// goes to rest. A repeated word sets the same field again.
SwitchWords takeSwitchWords(const QStringList& arguments)
{
    SwitchWords words;
    for (const QString& argument : arguments) {
        const auto is = [&argument](const char* word) {
            return argument.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
        };
        if (is("debug"))
            words.debug = true;
        else if (is("nodelete"))
            words.deleteOnServer = false;
        else if (is("noupdate"))
            words.noUpdate = true;
        else
            words.rest.append(argument);
    }
    return words;
}

// The build's drop name, a space and the build's drop address in angle brackets, as one header
// value.
QByteArray dropMailbox()
{
    return QByteArray(BuildConfig::DropName) + " <" + BuildConfig::DropAddress + '>';
}

// The installed environment always leaves unattended false.
Program::Environment installedProgram(const QStringList& arguments,
                                      const Platform::SecretKeyring* keyring)
{
    return {Platform::RegistryStore::defaultFilePath(),
            Platform::DataProtection::defaultKeyFilePath(), keyring, Platform::programDirectory(),
            takeSwitchWords(arguments)};
}

// Members are built in declaration order, so m_registry and m_protection read registryFile,
// keyFile and keyring before m_env takes the environment by move. The tick checks m_runs because
// the timer exists before assemble makes the runs.
Program::Program(Environment environment)
    : m_registry(environment.registryFile), m_protection(environment.keyFile, environment.keyring),
      m_setup(m_registry), m_timer([this] {
          if (m_runs)
              m_runs->Timer1Timer();
      }),
      m_env(std::move(environment))
{}

std::optional<Platform::RegistryError> Program::assemble(Views views)
{
    std::optional<Platform::RegistryError> unreadable;
    try {
        // Load raises the whole-store mark only after every value is read. A store that throws
        // part way therefore leaves the record in partial mode, where SaveChanged writes only the
        // named values.
        m_setup.Load(Settings::RegistryKey);
    } catch (const Platform::RegistryError& error) {
        unreadable = error;
    }
    const QString& directory = m_env.programDirectory;
    // The progress adapter is made first because the mail environment takes it as its display.
    m_mailProgress = std::make_unique<MailProgressEvents>(views.events);
    Mail::TSecureMail::Environment mailEnvironment{
        .display = *m_mailProgress,
        .programDirectory = directory,
        .trafficLogFile = directory + Platform::fromWindows1250(m_setup.LogFileName),
        .caFile = directory + QStringLiteral("ca.pem"),
        .debug = m_env.switches.debug,
        .pump = std::move(views.pump),
    };
    // The idle limit is set only when the views give one, so the mail object's own default stays
    // otherwise.
    if (views.idleLimit)
        mailEnvironment.idleLimit = *views.idleLimit;
    m_mail = std::make_unique<Mail::TSecureMail>(std::move(mailEnvironment));
    m_mail->setEmailTo(dropMailbox());
    // The run log must be remembered before applyLogView, which reads m_runLog.
    m_runLog = &views.runLog;
    applyLogView();
    m_runs = std::make_unique<MailRuns>(MailRuns::Environment{
        m_setup, *m_mail, views.events, views.messagePane, views.runLog, m_timer, directory,
        m_env.switches.debug, m_env.switches.deleteOnServer});
    // When there is no memo file the pane keeps what it held.
    if (const auto memo = loadMemoFile(m_runs->memoFilePath()))
        views.messagePane.setLines(*memo);
    return unreadable;
}

bool Program::prepareRun(const StartDialogs& dialogs)
{
    // A step that fails is reported and the others still run, so that the timer and the
    // run log are set up whatever the store holds.
    const auto step = [&dialogs](const std::function<void()>& body) {
        try {
            body();
        } catch (const std::exception& error) {
            dialogs.failed(error);
        }
    };
    // A value that cannot be unprotected now (a locked keyring, another user's store) loads
    // empty and stays stored: the password dialog asks.
    Settings::StoredPassword stored;
    // If reading the stored password throws, stored stays default-constructed, and the password
    // dialog is asked when that holds no password.
    step([&] { stored = storedPassword(); });
    bool goOn = true;
    // applyRepetition runs after the dialog so that it uses the Opakovat and Interval values just
    // set. If the dialog throws, goOn stays true and the repetition is not applied.
    step([&] {
        goOn = dialogs.settings();
        applyRepetition();
    });
    if (!goOn)
        return false;
    // With no password the dialog's answer is the result. If the dialog throws, given stays true.
    if (stored.password.isEmpty()) {
        bool given = true;
        step([&] { given = dialogs.password(stored); });
        return given;
    }
    // The three steps share one catch, so if the log line or the stored password throws, the timer
    // is not switched on.
    step([&] {
        m_runs->AddLog(Texts::loggedIn());
        useStoredPassword(stored);
        m_timer.switchOn();
    });
    return true;
}

bool Program::start(const StartDialogs& dialogs)
{
    if (!prepareRun(dialogs))
        return false;
    applyLogView();
    finishStart();
    return true;
}

// The timer is switched on even when storing fails, so the given password still serves this
// process's runs.
void Program::useGivenPassword(const std::function<void(const std::exception&)>& failed)
{
    m_runs->AddLog(Texts::loggedIn());
    try {
        Settings::SavePassword(m_registry, m_protection, Settings::RegistryKey, m_setup.ID);
    } catch (const std::exception& error) {
        failed(error);
    }
    m_timer.switchOn();
}

Settings::StoredPassword Program::storedPassword() const
{
    return Settings::LoadPassword(m_registry, m_protection, Settings::RegistryKey);
}

void Program::useStoredPassword(const Settings::StoredPassword& stored)
{
    // ID is set before the move, so the runs get the password even when the move throws.
    m_setup.ID = stored.password;
    if (!m_env.unattended)
        Settings::MovePasswordToKeyring(m_registry, m_protection, Settings::RegistryKey, stored);
}

void Program::applyLogView()
{
    // A null pointer stops the mail object writing traffic into the run log.
    m_mail->MemoLog = m_setup.LogView ? m_runLog : nullptr;
}

void Program::applyRepetition()
{
    // For example, an Interval of 60 becomes 60000 ms. switchOn does nothing when the timer is
    // already on, and setInterval has already restarted it if the interval changed.
    if (m_setup.Opakovat) {
        m_timer.setInterval(timerInterval(m_setup.Interval));
        m_timer.switchOn();
    } else {
        m_timer.switchOff();
    }
}

// Without repetition the timer may already be on from the login. Setting 1000 ms then restarts its
// countdown, so the first run comes one second later. After a dialog login, useGivenPassword
// starts the timer with this interval.
void Program::finishStart()
{
    if (!m_setup.LogFileName.isEmpty())
        QFile::remove(m_env.programDirectory + Platform::fromWindows1250(m_setup.LogFileName));
    if (!m_setup.Opakovat)
        m_timer.setInterval(FirstRunDelay);
}

} // namespace Runs
