// lumomail-cli view: the received data of a directory as the viewer window shows it.

#include "cli/commands.h"
#include "cli/viewprinting.h"
#include "platform/registryerror.h"
#include "platform/windows1250.h"
#include "settings/lumomailsetup.h"
#include "viewer/codepages.h"
#include "viewer/patientsearch.h"
#include "viewer/renderer.h"
#include "viewer/trend.h"
#include "viewer/viewerreader.h"

#include <QFile>
#include <QFileInfo>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace Cli {

namespace {

// The statuses 64 and 65 named here are the Usage and DataError values that showTrend returns.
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

// What parse() gathered: an empty codePage means the stored CodePage setting is used, a set
// trendPatient selects the trend output, and an empty pdfFile means no PDF.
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
    // Options may come before or after the directory. An option's value is the next argument
    // whatever it looks like, so '--pdf --tree' writes the PDF to a file named '--tree'. A
    // repeated option keeps its last value.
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
            // Refuses a non-numeric or negative value, or one of CodePageCount or more, here,
            // before any file is read.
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
    // Checked only after the loop, so --tree and --trend exclude each other whatever their order.
    if (!haveDirectory)
        return QStringLiteral("needs a directory");
    if (options.tree && options.trendPatient)
        return QStringLiteral("--tree and --trend exclude each other");
    return std::nullopt;
}

// Writes the nodes depth-first, each child after its parent, one node per line, indented by two
// blanks per level; a patient's grandchild is indented by four.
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

// Renders each patient with default RenderOptions into its own transcript and joins their plain
// texts in the tree's patient order; the bytes stay Windows-1250 until viewCommand converts them.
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

// Prints through the installed printing, or says that this program has none.
template <typename What>
int printPdf(const std::function<int(const What&, const QString&, Context&)>& print,
             const What& what, const QString& fileName, Context& context)
{
    // An empty function means nothing was installed through setViewPrinting in this process; both
    // callers have already written the text output by then, so only the PDF is missing.
    if (!print) {
        context.printError(QStringLiteral("view: --pdf is printed by lumomail-cli-pdf, which this "
                                          "program cannot reach"));
        return Software;
    }
    return print(what, fileName, context);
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
    // Several matches are a usage error; each candidate's tree line goes straight to the error
    // stream, indented under the printError line, so the user can give a longer piece.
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
    // The patient's own line heads the table; the whole text is built as Windows-1250 bytes and
    // converted to UTF-8 once.
    context.env.out.write(
        Platform::fromWindows1250(patients.front()->text() + '\n' + Viewer::trendTableText(trend))
            .toUtf8());
    if (pdfFile.isEmpty())
        return Success;
    return printPdf(viewPrinting().trend, trend, pdfFile, context);
}

} // namespace

// Steps in order: help, argument parsing, the directory check, the code page, reading the files,
// the text output and finally the optional PDF. Each failure returns before the later steps, so
// nothing goes to standard output unless the files were read.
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
    // An explicit --codepage takes precedence, and the settings are loaded only without it, so
    // 'view DIR --codepage 2' works even when the registry file cannot be loaded.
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
        // A read failure of the files ends the command as DataError before anything is printed.
        reader.LoadFiles(options.directory, codePage);
    } catch (const Viewer::InOutError& error) {
        context.printError(QStringLiteral("view: ") + QString::fromStdString(error.what()));
        return DataError;
    }

    if (options.trendPatient)
        return showTrend(tree, *options.trendPatient, options.pdfFile, context);
    // With --tree the text is the tree, but --pdf still prints the patients' transcripts through
    // viewPrinting().patients, not the tree.
    const QByteArray text = options.tree ? treeText(tree) : transcriptsText(tree);
    context.env.out.write(Platform::fromWindows1250(text).toUtf8());
    if (!options.pdfFile.isEmpty()) {
        return printPdf(viewPrinting().patients, tree, options.pdfFile, context);
    }
    return Success;
}

} // namespace Cli
