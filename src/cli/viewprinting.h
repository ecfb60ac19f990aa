// How `view --pdf` prints. Printing needs Qt's GUI and widgets, whose libraries take a good
// part of a process's start; lumomail-cli's other commands run without them. The program
// that prints, lumomail-cli-pdf (to which lumomail-cli hands a `view --pdf` command line),
// and tests that print in process install the printing here.
#pragma once

#include <QString>
#include <functional>
#include <memory>

class QCoreApplication;

namespace Viewer {
class PatientTree;
struct Trend;
} // namespace Viewer

namespace Cli {

struct Context;

struct ViewPrinting {
    // Each writes `fileName` and gives the command's status.
    std::function<int(const Viewer::PatientTree& tree, const QString& fileName, Context&)> patients;
    std::function<int(const Viewer::Trend& trend, const QString& fileName, Context&)> trend;
    // A GUI application on the offscreen platform for the program arguments `argc`/`argv`.
    std::function<std::unique_ptr<QCoreApplication>(int& argc, char** argv)> application;
};

void setViewPrinting(ViewPrinting printing);
// Empty functions where nothing was installed.
[[nodiscard]] const ViewPrinting& viewPrinting();

// Whether the command line (without the program name) prints a PDF.
[[nodiscard]] bool printsPdf(const QStringList& arguments);

} // namespace Cli
