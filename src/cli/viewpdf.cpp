#include "cli/viewpdf.h"

#include "cli/commands.h"
#include "cli/viewprinting.h"
#include "viewer/renderer.h"
#include "viewer/trend.h"
#include "viewerui/printing.h"
#include "viewerui/transcriptview.h"
#include "viewerui/trendprint.h"

#include <QApplication>
#include <QFile>
#include <QGuiApplication>
#include <functional>
#include <memory>
#include <vector>

namespace Cli {

namespace {

std::unique_ptr<QCoreApplication> createOffscreenGuiApplication(int argc, char** argv)
{
    // A PDF needs no display: the offscreen platform lays out with the system's fonts.
    static char platformOption[] = "-platform";
    static char offscreen[] = "offscreen";
    static std::vector<char*> arguments;
    static int count = 0;
    arguments.assign(argv, argv + argc);
    arguments.insert(arguments.begin() + (argc > 0 ? 1 : 0), {platformOption, offscreen});
    count = int(arguments.size());
    arguments.push_back(nullptr);
    // A widget application: the charts of a trend are widgets.
    return std::make_unique<QApplication>(count, arguments.data());
}

// Runs `print` within a GUI application (a widget one when `widgets` is set: charts are
// widgets); returns its status.
int withPrintApplication(Context& context, bool widgets, const std::function<int()>& print)
{
    // Fonts need a GUI application. lumomail-cli makes one for this command; a caller that
    // runs commands in process without any application gets one for the time of the print.
    std::unique_ptr<QCoreApplication> ownApplication;
    if (!QCoreApplication::instance()) {
        static char name[] = "lumomail-cli";
        static char* argv[] = {name, nullptr};
        ownApplication = createOffscreenGuiApplication(1, argv);
    } else if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ||
               (widgets && !qobject_cast<QApplication*>(QCoreApplication::instance()))) {
        context.printError(QStringLiteral("view: --pdf needs a GUI application"));
        return Software;
    }
    return print();
}

// Checked first, so that the reason reaches the user rather than a warning of the printer.
bool canWrite(const QString& fileName, Context& context)
{
    if (QFile file(fileName); !file.open(QIODevice::WriteOnly)) {
        context.printError(
            QStringLiteral("view: cannot write %1: %2").arg(fileName, file.errorString()));
        return false;
    }
    return true;
}

int writePdf(const Viewer::PatientTree& tree, const QString& fileName, Context& context)
{
    if (!canWrite(fileName, context))
        return IoError;

    // The list of identities, then each patient's transcript, made one at a time: a print
    // of many thousands of patients never holds all their documents.
    std::vector<const Viewer::TreeNode*> patients;
    for (const auto& patient : tree.patients())
        patients.push_back(patient.get());
    const auto document = [&](std::size_t index) {
        Viewer::Transcript transcript;
        if (index == 0) {
            Viewer::RenderOptions identities;
            identities.FPrintingIdentities = true;
            for (const Viewer::TreeNode* patient : patients)
                Viewer::RenderPatient(transcript, *patient, identities);
        } else {
            Viewer::RenderPatient(transcript, *patients[index - 1], {});
        }
        return Viewer::transcriptDocument(transcript);
    };

    try {
        const std::unique_ptr<QPrinter> printer =
            Viewer::openPdfPrinter(fileName, QString::fromUtf16(Viewer::PatientsJobName));
        Viewer::printDocuments(*printer, patients.size() + 1, document);
    } catch (const Viewer::PrintError& error) {
        context.printError(QStringLiteral("view: ") + error.message());
        return IoError;
    }
    return Success;
}

int writeTrendPdf(const Viewer::Trend& trend, const QString& fileName, Context& context)
{
    if (!canWrite(fileName, context))
        return IoError;
    try {
        const std::unique_ptr<QPrinter> printer =
            Viewer::openPdfPrinter(fileName, QString::fromUtf16(Viewer::TrendJobName));
        Viewer::printTrend(*printer, trend);
    } catch (const Viewer::PrintError& error) {
        context.printError(QStringLiteral("view: ") + error.message());
        return IoError;
    }
    return Success;
}

} // namespace

void installViewPrinting()
{
    setViewPrinting({
        [](const Viewer::PatientTree& tree, const QString& fileName, Context& context) {
            return withPrintApplication(context, false,
                                        [&] { return writePdf(tree, fileName, context); });
        },
        [](const Viewer::Trend& trend, const QString& fileName, Context& context) {
            return withPrintApplication(context, true,
                                        [&] { return writeTrendPdf(trend, fileName, context); });
        },
        [](int& argc, char** argv) { return createOffscreenGuiApplication(argc, argv); },
    });
}

} // namespace Cli
