#include "runs/program.h"

#include "buildconfig.h"
#include "platform/programpaths.h"
#include "platform/windows1250.h"
#include "runs/memofile.h"

#include <QFile>

namespace Runs {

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

QByteArray dropMailbox()
{
    return QByteArray(BuildConfig::DropName) + " <" + BuildConfig::DropAddress + '>';
}

Program::Environment installedProgram(const QStringList& arguments,
                                      const Platform::SecretKeyring* keyring)
{
    return {Platform::RegistryStore::defaultFilePath(),
            Platform::DataProtection::defaultKeyFilePath(), keyring, Platform::programDirectory(),
            takeSwitchWords(arguments)};
}

Program::Program(Environment environment)
    : registry(environment.registryFile), protection(environment.keyFile, environment.keyring),
      setup(registry), timer([this] {
          if (runs)
              runs->Timer1Timer();
      }),
      m_env(std::move(environment))
{}

void Program::loadSettings()
{
    setup.Load(Settings::RegistryKey);
}

void Program::assemble(Views views)
{
    const QString& directory = m_env.programDirectory;
    m_mailProgress = std::make_unique<MailProgressEvents>(views.events);
    Mail::TSecureMail::Environment mailEnvironment{
        .display = *m_mailProgress,
        .programDirectory = directory,
        .trafficLogFile = directory + Platform::fromWindows1250(setup.LogFileName),
        .caFile = directory + QStringLiteral("ca.pem"),
        .debug = m_env.switches.debug,
        .pump = std::move(views.pump),
    };
    if (views.idleLimit)
        mailEnvironment.idleLimit = *views.idleLimit;
    mail = std::make_unique<Mail::TSecureMail>(std::move(mailEnvironment));
    mail->setEmailTo(dropMailbox());
    m_runLog = &views.runLog;
    applyLogView();
    runs = std::make_unique<MailRuns>(
        MailRuns::Environment{setup, *mail, views.events, views.messagePane, views.runLog, timer,
                              directory, m_env.switches.debug, m_env.switches.deleteOnServer});
    if (const auto memo = loadMemoFile(runs->memoFilePath()))
        views.messagePane.setLines(*memo);
}

Settings::StoredPassword Program::storedPassword() const
{
    return Settings::LoadPassword(registry, protection, Settings::RegistryKey);
}

void Program::useStoredPassword(const Settings::StoredPassword& stored)
{
    setup.ID = stored.password;
    Settings::MovePasswordToKeyring(registry, protection, Settings::RegistryKey, stored);
}

void Program::savePassword()
{
    Settings::SavePassword(registry, protection, Settings::RegistryKey, setup.ID);
}

void Program::applyLogView()
{
    mail->MemoLog = setup.LogView ? m_runLog : nullptr;
}

void Program::applyRepetition()
{
    if (setup.Opakovat) {
        timer.setInterval(timerInterval(setup.Interval));
        timer.switchOn();
    } else {
        timer.switchOff();
    }
}

void Program::finishStart()
{
    if (!setup.LogFileName.isEmpty())
        QFile::remove(m_env.programDirectory + Platform::fromWindows1250(setup.LogFileName));
    if (!setup.Opakovat)
        timer.setInterval(FirstRunDelay);
}

} // namespace Runs
