// lumomail-cli view: the received data of a directory as the viewer window shows it.

#include "cli/commands.h"
#include "platform/registryerror.h"
#include "platform/windows1250.h"
#include "settings/lumomailsetup.h"
#include "viewer/codepages.h"
#include "viewer/patientsearch.h"
#include "viewer/renderer.h"
#include "viewer/trend.h"
#include "viewer/viewerreader.h"
#include "viewerui/printing.h"
#include "viewerui/transcriptview.h"
#include "viewerui/trendprint.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace Cli {

namespace {

constexpr char help[] =
    "Usage: lumomail-cli view DIR [--codepage N] [--tree] [--pdf FILE]\n"
    "       lumomail-cli view DIR [--codepage N] --trend PATIENT [--pdf FILE]\n"
    "\n"
    "Reads the received files of DIR (DASTA files \".xml\", line-format files \".11n\") as\n"
    "the viewer does and prints each patient's transcript as plain UTF-8 text, patients in\n"
    "the viewer's order.\n"
    "\n"
    "  --codepage N  code page of the line-format files, 0 to 6 (see 'convert --help');\n"
    "                without it, the stored CodePage setting\n"
    "  --tree        print the patient tree instead: one node a line, indented by two\n"
    "                blanks a level\n"
    "  --trend PATIENT\n"
    "                print one patient's results over time instead: a table of one row\n"
    "                per analyte and unit, one column per report date, oldest first\n"
    "                (reports without a date last); values above or below their range\n"
    "                end in H or L. PATIENT is a piece of the name or birth number,\n"
    "                letter case and diacritics aside; it must match exactly one\n"
    "                patient (several: they are listed, status 64; none: status 65)\n"
    "  --pdf FILE    also print into the PDF file FILE the list of patient identities and\n"
    "                then each patient's transcript, each of them from a new page; with\n"
    "                --trend the table and a chart of each analyte with numeric values\n";

struct ViewOptions {
    QString directory;
    std::optional<std::uint8_t> codePage;
    bool tree = false;
    std::optional<QString> trendPatient;
    QString pdfFile;
};

// An error text for the command line, or nothing when `options` were filled.
std::optional<QString> parse(const QStringList& arguments, ViewOptions& options)
{
    bool haveDirectory = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument == QLatin1String("--codepage") || argument == QLatin1String("--pdf") ||
            argument == QLatin1String("--trend")) {
            if (i + 1 >= arguments.size())
                return QStringLiteral("%1 needs a value").arg(argument);
            const QString& value = arguments[++i];
            if (argument == QLatin1String("--pdf")) {
                options.pdfFile = value;
                continue;
            }
            if (argument == QLatin1String("--trend")) {
                options.trendPatient = value;
                continue;
            }
            const auto number = Settings::parseWholeNumber(value.toLatin1());
            if (!number || *number < 0 || *number >= Settings::CodePageCount)
                return QStringLiteral("'%1' names no code page (0 to 6)").arg(value);
            options.codePage = std::uint8_t(*number);
        } else if (argument == QLatin1String("--tree")) {
            options.tree = true;
        } else if (argument.startsWith(QLatin1String("--")) || haveDirectory) {
            return QStringLiteral("unexpected argument '%1'").arg(argument);
        } else {
            options.directory = argument;
            haveDirectory = true;
        }
    }
    if (!haveDirectory)
        return QStringLiteral("needs a directory");
    if (options.tree && options.trendPatient)
        return QStringLiteral("--tree and --trend exclude each other");
    return std::nullopt;
}

void appendNode(QByteArray& out, const Viewer::TreeNode& node, int depth)
{
    out += QByteArray(2 * depth, ' ') + node.text() + '\n';
    for (const auto& child : node.children())
        appendNode(out, *child, depth + 1);
}

// Windows-1250 as the viewer holds it, without beeps.
QByteArray treeText(const Viewer::PatientTree& tree)
{
    QByteArray text;
    for (const auto& patient : tree.patients())
        appendNode(text, *patient, 0);
    return text;
}

QByteArray transcriptsText(const Viewer::PatientTree& tree)
{
    QByteArray text;
    for (const auto& patient : tree.patients()) {
        Viewer::Transcript transcript;
        Viewer::RenderPatient(transcript, *patient, {});
        text += Viewer::plainText(transcript);
    }
    return text;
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

// The trend of the one patient that `piece` names, as text and, given a file, as a PDF.
int showTrend(const Viewer::PatientTree& tree, const QString& piece, const QString& pdfFile,
              Context& context)
{
    const std::vector<const Viewer::TreeNode*> patients = Viewer::findPatients(tree, piece);
    if (patients.empty()) {
        context.printError(QStringLiteral("view: no patient matches '%1'").arg(piece));
        return DataError;
    }
    if (patients.size() > 1) {
        context.printError(QStringLiteral("view: '%1' matches %2 patients; name one of them:")
                               .arg(piece)
                               .arg(patients.size()));
        for (const Viewer::TreeNode* patient : patients)
            context.env.err.write(
                (QStringLiteral("  ") + Platform::fromWindows1250(patient->text()) + u'\n')
                    .toUtf8());
        return Usage;
    }
    const Viewer::Trend trend = Viewer::BuildTrend(*patients.front());
    context.env.out.write(
        Platform::fromWindows1250(patients.front()->text() + '\n' + Viewer::trendTableText(trend))
            .toUtf8());
    if (pdfFile.isEmpty())
        return Success;
    return withPrintApplication(context, true,
                                [&] { return writeTrendPdf(trend, pdfFile, context); });
}

} // namespace

bool viewNeedsGuiApplication(const QStringList& arguments)
{
    return arguments.contains(QStringLiteral("--pdf"));
}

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

int viewCommand(const QStringList& arguments, Context& context)
{
    if (helpRequested(arguments, context, help))
        return Success;
    ViewOptions options;
    if (const auto problem = parse(arguments, options)) {
        context.printError(QStringLiteral("view: %1 (see --help)").arg(*problem));
        return Usage;
    }
    if (!QFileInfo(options.directory).isDir()) {
        context.printError(QStringLiteral("view: %1 is not a directory").arg(options.directory));
        return DataError;
    }

    std::uint8_t codePage = 0;
    if (options.codePage) {
        codePage = *options.codePage;
    } else {
        Platform::RegistryStore registry(context.env.registryFile);
        try {
            Settings::TLumoMailSetup setup(registry);
            setup.Load(Settings::RegistryKey);
            codePage = setup.CodePage;
        } catch (const Platform::RegistryError& error) {
            context.printError(QStringLiteral("view: cannot load the settings from %1: %2")
                                   .arg(registry.filePath(), QString::fromStdString(error.what())));
            return DataError;
        }
    }

    Viewer::PatientTree tree;
    Viewer::TViewerReader reader(tree);
    try {
        reader.LoadFiles(options.directory, codePage);
    } catch (const Viewer::InOutError& error) {
        context.printError(QStringLiteral("view: ") + QString::fromStdString(error.what()));
        return DataError;
    }

    if (options.trendPatient)
        return showTrend(tree, *options.trendPatient, options.pdfFile, context);
    const QByteArray text = options.tree ? treeText(tree) : transcriptsText(tree);
    context.env.out.write(Platform::fromWindows1250(text).toUtf8());
    if (!options.pdfFile.isEmpty()) {
        return withPrintApplication(context, false,
                                    [&] { return writePdf(tree, options.pdfFile, context); });
    }
    return Success;
}

} // namespace Cli
