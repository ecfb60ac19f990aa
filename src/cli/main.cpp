#include "cli/climain.h"

int main(int argc, char* argv[])
{
    // Printing loads Qt's GUI and widgets, which the other commands do without.
    if (Cli::printsPdf(argc, argv))
        return Cli::handToPrintingProgram(argv);
    return Cli::runMain(argc, argv);
}
