/*
 * Holds the process's one ViewPrinting in a function-local static, which setViewPrinting
 * overwrites and viewPrinting reads; printsPdf looks for a 'view' command with --pdf among the
 * words left once the switches are taken off.
 */
#include "cli/viewprinting.h"

#include "runs/program.h"

#include <QCoreApplication>

namespace Cli {

namespace {

ViewPrinting& installed()
{
    static ViewPrinting printing;
    return printing;
}

} // namespace

void setViewPrinting(ViewPrinting printing)
{
    installed() = std::move(printing);
}

const ViewPrinting& viewPrinting()
{
    return installed();
}

bool printsPdf(const QStringList& arguments)
{
    const QStringList words = Runs::takeSwitchWords(arguments).rest;
    return !words.isEmpty() && words.front() == QLatin1String("view") &&
           words.contains(QStringLiteral("--pdf"));
}

} // namespace Cli
