// The program assembled for the runs of the command line, as the desktop window assembles
// it (Runs::Program), with the printed run log and run events, and the message pane loaded
// from memo.txt.
#pragma once

#include "cli/commands.h"
#include "cli/printedrun.h"
#include "runs/program.h"
#include "settings/lumomailsetup.h"

namespace Cli {

class RunSession {
public:
    // Loads the settings (throws RegistryError) and memo.txt. `unattended`: the service,
    // which nobody may have logged in for (see Runs::Program::Environment).
    explicit RunSession(Context& context, bool unattended = false);

    // The program's start on the command line, where nothing can be asked: a directory
    // setting that names no directory, or no stored password that can be read here, stops
    // it with the remedy on standard error; a step that fails leaves as its exception.
    // Unattended, a password whose key is in the keyring (locked or gone) is told in Czech
    // with the login that keeps the key in the key file.
    [[nodiscard]] Runs::Program::StartDialogs startDialogs();

    Runs::Program program;
    PrintedRunEvents events;
    PrintedRunLog runLog;
    MemoryMessagePane messagePane;

private:
    Context& m_context;
    bool m_unattended;
};

// The line that tells which directory setting ("Adr" or "AdrImp") names no directory and how
// to fix it.
[[nodiscard]] QString unusableDirectoryMessage(const char* setting,
                                               const Settings::TLumoMailSetup& setup);

} // namespace Cli
