// The commands of lumomail-cli, one file each. Each gets its arguments after the command
// word, with the switch words already taken out.
#pragma once

#include "cli/cli.h"
#include "runs/program.h"

#include <QByteArray>
#include <QCoreApplication>
#include <memory>

namespace Cli {

// What every command shares: the streams and the switches.
struct Context {
    Environment& env;
    Runs::SwitchWords switches = {}; // taken out of the command line before the command word

    void print(const QString& line) const;      // one line on standard output, UTF-8
    void printError(const QString& line) const; // "lumomail-cli: <line>" on standard error
};

// One error line, "COMMAND: unexpected arguments (see --help)"; the status Usage.
int unexpectedArguments(const Context& context, const char* command);

// True when the arguments ask for help; prints `help` then.
bool helpRequested(const QStringList& arguments, const Context& context, const char* help);

int settingsCommand(const QStringList& arguments, Context& context);
int loginCommand(const QStringList& arguments, Context& context);
int convertCommand(const QStringList& arguments, Context& context);
int runCommand(const QStringList& arguments, Context& context);
int serviceCommand(const QStringList& arguments, Context& context);
int deleteReceivedCommand(const QStringList& arguments, Context& context);
int viewCommand(const QStringList& arguments, Context& context);
int autostartCommand(const QStringList& arguments, Context& context);
int journalCommand(const QStringList& arguments, Context& context);

} // namespace Cli
