// The commands of lumomail-cli, one file each. Each gets its arguments after the command
// word, with the switch words already taken out.
#pragma once

#include "cli.h"

#include <QByteArray>

namespace Cli {

// What every command shares: the streams and the switches.
struct Context {
    Environment& env;
    bool debug = false;    // failures are not caught at the run boundary; sent files are kept
    bool noDelete = false; // fetched messages stay in the mailbox

    void print(const QString& line) const;      // one line on standard output, UTF-8
    void printError(const QString& line) const; // "lumomail-cli: <line>" on standard error
};

// True when the arguments ask for help; prints `help` then.
bool helpRequested(const QStringList& arguments, const Context& context, const char* help);

int settingsCommand(const QStringList& arguments, Context& context);
int loginCommand(const QStringList& arguments, Context& context);
int convertCommand(const QStringList& arguments, Context& context);
int runCommand(const QStringList& arguments, Context& context);
int serviceCommand(const QStringList& arguments, Context& context);
int deleteReceivedCommand(const QStringList& arguments, Context& context);

} // namespace Cli
