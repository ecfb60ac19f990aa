// The main function of lumomail-cli and of lumomail-cli-pdf, which prints what lumomail-cli
// hands it.
#pragma once

namespace Cli {

// Runs the command line of the process on its standard streams; the exit status.
int runMain(int argc, char** argv);

// Whether the command line prints a PDF, which this process leaves to lumomail-cli-pdf: it
// then replaces the process with that program, the same arguments given, and returns only
// with the status of a failure to start it.
[[nodiscard]] bool printsPdf(int argc, char** argv);
[[nodiscard]] int handToPrintingProgram(char** argv);

} // namespace Cli
