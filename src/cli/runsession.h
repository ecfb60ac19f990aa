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
    // Loads the settings (throws RegistryError) and memo.txt.
    explicit RunSession(Context& context);

    // The program's start on the command line, where nothing can be asked: a directory
    // setting that names no directory, or no stored password that can be read here, stops
    // it with the remedy on standard error; a step that fails leaves as its exception.
    [[nodiscard]] Runs::Program::StartDialogs startDialogs();

    Runs::Program program;
    PrintedRunEvents events;
    PrintedRunLog runLog;
    MemoryMessagePane messagePane;

private:
    Context& m_context;
};

// The line that tells which directory setting ("Adr" or "AdrImp") names no directory and how
// to fix it.
[[nodiscard]] QString unusableDirectoryMessage(const char* setting,
                                               const Settings::TLumoMailSetup& setup);

} // namespace Cli
