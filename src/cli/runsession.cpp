/*
 * RunSession builds a Runs::Program from the environment's registry file, key file, keyring,
 * program directory and switches, and assembles it with events and a run log that print on the
 * command line and a message pane kept in memory. Construction throws when the stored settings
 * cannot be read, then turns LogView on so the run log is always printed. startDialogs gives the
 * program's start a settings check and a password check that print their reason on standard error
 * and answer false instead of opening windows, and lets a failure of the start leave through the
 * caller. unusableDirectoryMessage words the error for a directory setting that cannot be used.
 */
#include "cli/runsession.h"

#include "platform/reasontexts.h"
#include "platform/windows1250.h"

namespace Cli {

// unattended goes to the program and is also kept for the password check below, which answers
// differently for the service.
RunSession::RunSession(Context& context, bool unattended)
    : program({context.env.registryFile, context.env.keyFile, context.env.keyring,
               context.env.programDirectory, context.switches, unattended}),
      events(context, program.setup()), runLog(context), m_context(context),
      m_unattended(unattended)
{
    // A store that cannot be read stops the command here: unlike the window, the command
    // line has no settings dialog to set it right.
    if (const auto unreadable =
            program.assemble({events.events(), messagePane, runLog, {}, context.env.idleLimit}))
        throw *unreadable;
    // The run log is printed whatever LogView says (the stored setting is not changed): it
    // is what the command shows.
    program.setup().LogView = true;
    program.applyLogView();
}

QString unusableDirectoryMessage(const char* setting, const Settings::TLumoMailSetup& setup)
{
    // Any setting name other than "Adr" shows the AdrImp value.
    const QByteArray& value = qstrcmp(setting, "Adr") == 0 ? setup.Adr : setup.AdrImp;
    return QStringLiteral("the setting %1 ('%2') names no absolute directory; fix it with: "
                          "lumomail-cli settings set %1 /path/to/directory/")
        .arg(QLatin1String(setting), Platform::fromWindows1250(value));
}

Runs::Program::StartDialogs RunSession::startDialogs()
{
    return {
        .settings =
            [this] {
                // A null name means both directories are usable, and the start goes on.
                const char* setting = Settings::unusableDirectorySetting(program.setup());
                if (setting)
                    m_context.printError(unusableDirectoryMessage(setting, program.setup()));
                return !setting;
            },
        .password =
            [this](const Settings::StoredPassword& stored) {
                const bool unreadable =
                    stored.protection == Settings::PasswordProtection::Unreadable;
                // Unattended, with an unreadable password and the key file not chosen, the key
                // lies in a keyring that cannot be used at this point; the message names that
                // reason rather than suggesting an unlock.
                if (unreadable && m_unattended &&
                    !Settings::KeyFileChosen(Platform::RegistryStore(m_context.env.registryFile),
                                             Settings::RegistryKey)) {
                    m_context.printError(
                        QStringLiteral("Důvod: %1 (%2)")
                            .arg(Platform::reasonSentence(Platform::Reason::KeyringUnattended),
                                 Settings::unreadableReason(stored)));
                } else if (unreadable) {
                    // With a keyring error the keyring may only need unlocking; without one,
                    // storing the password again is the only remedy given.
                    const QString remedy =
                        stored.keyringError.isEmpty()
                            ? QStringLiteral("store it again with: lumomail-cli login")
                            : QStringLiteral("unlock the keyring, or store the password "
                                             "again with: lumomail-cli login");
                    m_context.printError(QStringLiteral("the stored mailbox password cannot be "
                                                        "read here (%1); %2")
                                             .arg(Settings::unreadableReason(stored), remedy));
                } else {
                    m_context.printError(QStringLiteral(
                        "no mailbox password is stored; store it with: lumomail-cli login"));
                }
                // Every branch answers false, so any password problem stops the start; openSession
                // then reports Configuration.
                return false;
            },
        .failed = [](const std::exception&) { throw; },
    };
}

} // namespace Cli
