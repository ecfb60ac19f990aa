// lumomail-cli-pdf: lumomail-cli with the printing of `view --pdf`, which lumomail-cli hands
// such a command line to.
#include "cli/climain.h"
#include "cli/viewpdf.h"

int main(int argc, char* argv[])
{
    Cli::installViewPrinting();
    return Cli::runMain(argc, argv);
}
