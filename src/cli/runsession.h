// What the desktop window holds for the runs, assembled for the command line: the settings
// loaded, the mail object with its fixed recipient, the message pane loaded from memo.txt,
// the printed run log, the timer and the runs.
#pragma once

#include "cli/clirunui.h"
#include "cli/commands.h"
#include "mail/securemail.h"
#include "platform/registrystore.h"
#include "runs/mailruns.h"
#include "runs/runtimer.h"
#include "settings/lumomailsetup.h"

#include <memory>

namespace Cli {

class RunSession {
public:
    // Loads the settings (throws RegistryError) and memo.txt. The run log is printed
    // whatever LogView says; the stored setting is not changed.
    RunSession(Context& context, std::function<void()> onTick = {});

    // The stored password into ID; false (and a message on standard error) when none is
    // stored.
    [[nodiscard]] bool loadPassword();

    Platform::RegistryStore registry;
    Settings::TLumoMailSetup setup;
    CliRunUi ui;
    PrintedRunLog runLog;
    MemoryMessagePane messagePane;
    std::unique_ptr<Mail::TSecureMail> mail;
    Runs::RunTimer timer;
    std::unique_ptr<Runs::MailRuns> runs;

private:
    Context& m_context;
};

// The line that tells which directory setting ("Adr" or "AdrImp") names no directory and how
// to fix it.
[[nodiscard]] QString unusableDirectoryMessage(const char* setting,
                                               const Settings::TLumoMailSetup& setup);

} // namespace Cli
