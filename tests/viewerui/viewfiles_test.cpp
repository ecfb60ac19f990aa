/*
 * Tests the window that shows received result data. The fixture hands the window an Environment of
 * callbacks. These count settings calls and beeps and record each error message. For each print
 * job they also record the job name and the view's text at the moment printing starts, and they
 * print into a PDF in a temporary directory. Tests load a results directory, select tree items by
 * index path, and compare the view's plain text and character formats with fixed transcripts and
 * with the renderer's own output. Printing, reloading after settings and error reporting are
 * checked through the recorded lists.
 */
#include "platform/registrystore.h"
#include "platform/windows1250.h"
#include "settings/lumomailsetup.h"
#include "tests/support/printers.h"
#include "tests/support/rownames.h"
#include "tests/support/testfiles.h"
#include "viewer/renderer.h"
#include "viewerui/printing.h"
#include "viewerui/viewfiles.h"

#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>
#include <gtest/gtest.h>
#include <initializer_list>
#include <memory>
#include <vector>

namespace {

using Viewer::TreeNode;

// Data shared with the viewer library's tests, such as import directories.
QString viewerData(const char* name)
{
    return QStringLiteral(LUMO_VIEWER_TEST_DATA "/") + QString::fromUtf8(name);
}

// Data of this test suite, such as the "results" directory of received files.
QString ownData(const char* name)
{
    return QStringLiteral(LUMO_TEST_DATA "/") + QString::fromUtf8(name);
}

using TestSupport::pdfPageCount;

// Four blanks and 80 "-".
#define RULE                                                                                       \
    "    --------------------------------------------------------------------------------\n"

// The transcripts of results/laborator.xml, patients in sorted order.
const char* const dvorak =
    "DVOŘÁK PETR  6001012222\n"
    "  BIOCHEMIE - OKB Kolín   /rlb00042.xml/\n"
    "    22.09.2022 08:00\n"
    "      Urea                          4.2       mmol/l        2.8  -  8.1     Sérum\n" RULE
    "    23.09.2022 08:00\n"
    "      Hemoglobin                    128       g/l         120.   -160.      Krev\n" RULE;
// Novák's single report. Showing it beeps once, and the identities test ties that beep to its RTG
// comment line.
const char* const novakReport =
    "    21.09.2022 15:09\n"
    "      Glukóza                       6 H       mmol/l        3.9  -  5.6     Sérum\n"
    "      Draslík                       3 L       mmol/l        3.8  -  5.2     Sérum\n"
    "      CRP                           <0.5      mg/l          0.   -  5.      Sérum\n"
    "        Srovnat s RTG hrudníku.\n" RULE;
// Patient and sender lines that come before any report of Novák.
const char* const novakHeader = "NOVÁK JAN  5501011111\n"
                                "  BIOCHEMIE - OKB Kolín   /rlb00042.xml/\n";
// What the identity print lists for both patients: patient, sender and each report date with its
// rule, but no result lines.
const char* const identities =
    "DVOŘÁK PETR  6001012222\n"
    "  BIOCHEMIE - OKB Kolín   /rlb00042.xml/\n"
    "    22.09.2022 08:00\n" RULE "    23.09.2022 08:00\n" RULE "NOVÁK JAN  5501011111\n"
    "  BIOCHEMIE - OKB Kolín   /rlb00042.xml/\n"
    "    21.09.2022 15:09\n" RULE;

QString utf8(const char* text)
{
    return QString::fromUtf8(text);
}

// Each test gets a new temporary directory holding the registry file and the PDF, so nothing
// carries over between tests.
class ViewFilesTest : public testing::Test {
protected:
    QTemporaryDir dir;
    // The setup reads and writes this file-backed store, and tests change its import directory
    // field directly.
    Platform::RegistryStore registry{dir.filePath(QStringLiteral("registry.reg"))};
    Settings::TLumoMailSetup setup{registry};
    // The file that every PDF print job of the default printer factory writes.
    QString pdf = dir.filePath(QStringLiteral("print.pdf"));

    int settingsCalls = 0;
    std::function<void()> onSettings;
    QStringList messages;
    QStringList jobs;
    QStringList printedViews; // what reView held when each print job started
    // The Environment calls this through the fixture at print time, so a test may replace it after
    // SetUp, for example with a default printer that cannot be found.
    std::function<std::unique_ptr<QPrinter>(const QString&)> printer = [this](const QString& job) {
        return Viewer::openPdfPrinter(pdf, job);
    };
    int beeps = 0;
    std::unique_ptr<TfrmViewFiles> window;

    // The window owns the Environment, so each callback reaches the fixture's counters and lists
    // through the captured this.
    void SetUp() override
    {
        TfrmViewFiles::Environment env;
        // onSettings runs before the import directory is read, which lets a test change it as a
        // settings dialog would. The stored Windows-1250 bytes are decoded to the directory the
        // window then loads.
        env.applySettings = [this] {
            ++settingsCalls;
            if (onSettings)
                onSettings();
            return TfrmViewFiles::ReceivedFiles{Platform::fromWindows1250(setup.AdrImp),
                                                setup.CodePage};
        };
        // Every message the window raises in these tests is expected to be an error, and it is
        // recorded with an "error: " prefix.
        env.messageBox = [this](Platform::MessageKind kind, const QString&, const QString& text) {
            EXPECT_EQ(kind, Platform::MessageKind::Error);
            messages.append(QStringLiteral("error: ") + text);
            return true;
        };
        env.openPrinter = [this](const QString& job) {
            jobs.append(job);
            // The view is read when the printer is opened, which captures what was printed even if
            // the window shows something else afterwards.
            printedViews.append(window->reView->toPlainText());
            return printer(job);
        };
        env.beep = [this] {
            ++beeps;
        };
        window = std::make_unique<TfrmViewFiles>(std::move(env));
    }

    void loadResults() { window->LoadFiles(ownData("results"), 0); }

    // The first index picks a top-level item and each further one picks a child; an empty path
    // gives null.
    QTreeWidgetItem* item(std::initializer_list<int> path) const
    {
        QTreeWidgetItem* at = nullptr;
        for (int index : path)
            at = at ? at->child(index) : window->tvData->topLevelItem(index);
        return at;
    }

    QString view() const { return window->reView->toPlainText(); }

    void click(QToolButton* button) { QTest::mouseClick(button, Qt::LeftButton); }
};

TEST_F(ViewFilesTest, ControlsCarryTheirNamesTextsAndPictures)
{
    EXPECT_EQ(window->objectName(), QStringLiteral("frmViewFiles"));
    EXPECT_EQ(window->windowTitle(), utf8("Zobrazení doručených dat systémem TERAMIS."));
    // The window, its toolbar, its tree and its view must keep these object names, because lookups
    // by name find them.
    EXPECT_TRUE(window->isModal());
    EXPECT_EQ(window->findChild<QToolBar*>(QStringLiteral("ToolBar1")), window->ToolBar1);
    EXPECT_EQ(window->findChild<QTreeWidget*>(QStringLiteral("tvData")), window->tvData);
    EXPECT_EQ(window->findChild<QTextEdit*>(QStringLiteral("reView")), window->reView);

    const struct {
        const char* name;
        QToolButton* button;
        const char* hint;
    } buttons[] = {
        {"ToolButton1", window->ToolButton1, "Tisk opisu dat vybraného pacienta."},
        {"ToolButton2", window->ToolButton2, "Nastavení parametrů programu"},
        {"ToolButton3", window->ToolButton3, "Tisk identifikací pacientů"},
    };
    const QList<QAction*> actions = window->ToolBar1->actions();
    // The toolbar order is print view, settings, print identities, and each action's widget must
    // be the named button.
    ASSERT_EQ(actions.size(), 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(buttons[i].name);
        EXPECT_EQ(window->findChild<QToolButton*>(QLatin1String(buttons[i].name)),
                  buttons[i].button);
        EXPECT_EQ(window->ToolBar1->widgetForAction(actions[i]), buttons[i].button);
        EXPECT_EQ(buttons[i].button->toolTip(), utf8(buttons[i].hint));
        EXPECT_FALSE(buttons[i].button->icon().pixmap(16).isNull()); // the picture loads
    }
    // One image for each of the three buttons.
    EXPECT_EQ(window->ImageList1.size(), 3);
    EXPECT_FALSE(window->windowIcon().pixmap(16).isNull());

    EXPECT_TRUE(window->reView->isReadOnly());
    EXPECT_EQ(window->tvData->topLevelItemCount(), 0);
}

// The import directory setting empty or not an absolute path (a store copied from Windows):
// nothing is read from the working directory.
TEST_F(ViewFilesTest, ImportDirectoryThatNamesNoneShowsNothing)
{
    // The working directory is set to a directory full of results, so any relative path that was
    // resolved would find files; it is restored afterwards.
    const QString previous = QDir::currentPath();
    QDir::setCurrent(ownData("results"));
    // An empty path, a relative one and a Windows absolute path must all load nothing.
    for (const char* directory : {"", ".", "c:\\import\\"}) {
        window->LoadFiles(QString::fromUtf8(directory), 0);
        EXPECT_EQ(window->tvData->topLevelItemCount(), 0) << directory;
    }
    QDir::setCurrent(previous);
}

// The result columns line up only when every character of a transcript, plain and bold,
// has one advance. Qt's fixedPitch() is no measure of that: it is false for Noto Sans Mono,
// the default monospace of several desktops, although its characters have one advance.
TEST_F(ViewFilesTest, TranscriptCharactersHaveOneAdvance)
{
    const QString characters = utf8("0123456789 |-.<>ÁáČčĎďÉéĚěÍíŇňÓóŘřŠšŤťÚúŮůÝýŽžMmWwIil");
    QFont font = window->reView->font();
    // The advance of '0' in the plain font is the reference; every listed character, plain and
    // bold, must match it exactly.
    const qreal advance = QFontMetricsF(font).horizontalAdvance(QLatin1Char('0'));
    for (const bool bold : {false, true}) {
        font.setBold(bold);
        const QFontMetricsF metrics(font);
        for (const QChar c : characters) {
            SCOPED_TRACE(QString(c).toStdString() + (bold ? " bold" : ""));
            EXPECT_DOUBLE_EQ(metrics.horizontalAdvance(c), advance);
        }
    }
}

// Indent 19, rows 22 high (both designed at 144 pixels per inch) and tree lines of
// RGB 212, 208, 200.
TEST_F(ViewFilesTest, TreeHasItsIndentRowHeightAndLineColour)
{
    loadResults();
    QTreeWidget* tree = window->tvData;
    // The designed sizes are scaled from 144 dpi. At 96 dpi the indent is qRound(12.67) = 13.
    const int dpi = tree->logicalDpiY();
    EXPECT_EQ(tree->indentation(), qRound(19 * dpi / 144.0));
    tree->expandAll();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QTreeWidgetItem* patient = item({0});
    const int rowHeight = tree->visualItemRect(patient).height();
    // At 96 dpi the designed height is qRound(14.67) = 15. The row is never lower than the font
    // height plus 2, and a date row has the same height as a patient row.
    EXPECT_EQ(rowHeight, std::max(qRound(22 * dpi / 144.0), tree->fontMetrics().height() + 2));
    EXPECT_EQ(tree->visualItemRect(item({0, 0, 0})).height(), rowHeight);

    // Counts pixels of exactly the line colour. More of them than one row's height shows that the
    // branch lines are drawn in that colour.
    const QImage picture = tree->viewport()->grab().toImage();
    int linePixels = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x)
            linePixels += picture.pixelColor(x, y) == QColor(212, 208, 200) ? 1 : 0;
    }
    EXPECT_GT(linePixels, rowHeight);
}

TEST_F(ViewFilesTest, LoadFilesSortsThePatientsAndSelectsNothing)
{
    // Dvořák sorts before Novák, although the check does not show whether accents or file order
    // decide it.
    loadResults();
    ASSERT_EQ(window->tvData->topLevelItemCount(), 2);
    EXPECT_EQ(item({0})->text(0), utf8("DVOŘÁK PETR  6001012222"));
    EXPECT_EQ(item({1})->text(0), utf8("NOVÁK JAN  5501011111"));
    EXPECT_EQ(item({0, 0})->text(0), utf8("BIOCHEMIE - OKB Kolín   /rlb00042.xml/"));
    ASSERT_EQ(item({0, 0})->childCount(), 2);
    // A date node's text is the date packed as year, month, day, hour and minute.
    EXPECT_EQ(item({0, 0, 1})->text(0), QStringLiteral("202209230800"));
    ASSERT_EQ(item({1, 0, 0})->childCount(), 4);
    // A result node's text is the raw result record, with its fields separated by "|".
    EXPECT_EQ(item({1, 0, 0, 2})->text(0), QStringLiteral("P|CRP|<0.5|mg/l|0|5|S"));
    EXPECT_EQ(window->nodeOf(item({1, 0, 0, 2}))->level(), 3);
    EXPECT_EQ(window->tvData->currentItem(), nullptr);
    EXPECT_TRUE(view().isEmpty());
}

// The row name comes from NamedRow; path is the item's index path and beeps is the number of beeps
// selecting it causes.
struct SelectionCase : TestSupport::NamedRow {
    std::vector<int> path;
    QByteArray expected; // UTF-8
    int beeps;
};

class ViewFilesSelectionTest : public ViewFilesTest,
                               public testing::WithParamInterface<SelectionCase> {};

// What the renderer makes of the node for its level, as the window is to show it.
QString rendered(const TreeNode& node, const Viewer::RenderOptions& options)
{
    Viewer::Transcript transcript;
    if (node.level() == 0) {
        Viewer::RenderPatient(transcript, node, options);
    } else if (node.level() == 1) {
        Viewer::RenderPatientHeader(transcript, node);
        Viewer::RenderSender(transcript, node, options);
    } else {
        Viewer::RenderPatientHeader(transcript, node);
        Viewer::RenderSenderHeader(transcript, node);
        Viewer::RenderReport(transcript, node, options);
    }
    // The renderer works in Windows-1250 bytes, so the text is decoded before it is compared with
    // the view.
    return Platform::fromWindows1250(Viewer::plainText(transcript));
}

TEST_P(ViewFilesSelectionTest, ShowsTheNodeByItsLevel)
{
    loadResults();
    QTreeWidgetItem* selected = nullptr;
    for (int index : GetParam().path)
        selected = selected ? selected->child(index) : window->tvData->topLevelItem(index);
    ASSERT_NE(selected, nullptr);
    // Selecting the item, not a click, is what fills the view.
    window->tvData->setCurrentItem(selected);

    EXPECT_EQ(view(), QString::fromUtf8(GetParam().expected));
    // The view must match the renderer's output with default options as well as the fixed
    // transcript.
    EXPECT_EQ(view(), rendered(*window->nodeOf(selected), {}));
    EXPECT_EQ(beeps, GetParam().beeps);
}

INSTANTIATE_TEST_SUITE_P(
    Levels, ViewFilesSelectionTest,
    testing::Values(
        SelectionCase{"patient", {1}, QByteArray(novakHeader) + novakReport, 1},
        SelectionCase{"patient_without_rtg", {0}, dvorak, 0},
        SelectionCase{"sender", {1, 0}, QByteArray(novakHeader) + novakReport, 1},
        SelectionCase{"report", {1, 0, 0}, QByteArray(novakHeader) + novakReport, 1},
        SelectionCase{"second_report",
                      {0, 0, 1},
                      "DVOŘÁK PETR  6001012222\n"
                      "  BIOCHEMIE - OKB Kolín   /rlb00042.xml/\n"
                      "    23.09.2022 08:00\n"
                      "      Hemoglobin                    128       g/l         120.   -160.      "
                      "Krev\n" RULE,
                      0}),
    TestSupport::RowName{});

// A result line (level 3) is not shown on its own; the view keeps the patient selected before it.
TEST_F(ViewFilesTest, ResultLineLeavesTheViewAsItWas)
{
    loadResults();
    window->tvData->setCurrentItem(item({0}));
    window->tvData->setCurrentItem(item({1, 0, 0, 0}));
    EXPECT_EQ(view(), utf8(dvorak));
}

::testing::AssertionResult looksLike(QTextDocument* document, const QString& text,
                                     const QColor& colour, bool bold, bool underline)
{
    // charFormat of a cursor with a selection is the format of the last character found, so the
    // whole piece is assumed to be formatted alike.
    const QTextCursor found = document->find(text);
    if (found.isNull())
        return ::testing::AssertionFailure() << "not found: " << text.toStdString();
    const QTextCharFormat format = found.charFormat();
    if (format.foreground().color() != colour)
        return ::testing::AssertionFailure() << text.toStdString() << ": colour "
                                             << format.foreground().color().name().toStdString();
    // Bold means a weight of exactly QFont::Bold.
    if ((format.fontWeight() == QFont::Bold) != bold || format.fontUnderline() != underline)
        return ::testing::AssertionFailure() << text.toStdString() << ": style";
    return ::testing::AssertionSuccess();
}

TEST_F(ViewFilesTest, PiecesKeepTheirColoursAndStyles)
{
    loadResults();
    window->tvData->setCurrentItem(item({1, 0, 0}));
    // Two header lines and six report lines make 8 line ends, hence the 9 blocks expected below.
    QTextDocument* document = window->reView->document();
    EXPECT_TRUE(looksLike(document, utf8("NOVÁK JAN"), QColor(255, 0, 0), false, true));
    EXPECT_TRUE(looksLike(document, utf8("BIOCHEMIE"), QColor(128, 128, 128), false, false));
    EXPECT_TRUE(looksLike(document, QStringLiteral("21.09.2022"), QColor(0, 128, 0), false, false));
    EXPECT_TRUE(looksLike(document, utf8("Glukóza"), QColor(0, 0, 0), false, false));
    EXPECT_TRUE(looksLike(document, QStringLiteral("6 H"), QColor(255, 0, 0), true, false));
    EXPECT_TRUE(looksLike(document, QStringLiteral("3 L"), QColor(115, 169, 41), true, false));
    // Text, not markup: the "<" stays.
    EXPECT_TRUE(looksLike(document, QStringLiteral("<0.5"), QColor(0, 0, 255), true, false));
    EXPECT_TRUE(looksLike(document, QStringLiteral("mg/l"), QColor(0, 0, 0), false, false));
    EXPECT_TRUE(looksLike(document, QStringLiteral("Srovnat"), QColor(0, 0, 255), false, false));
    EXPECT_TRUE(looksLike(document, QStringLiteral("-----"), QColor(0, 0, 0), false, false));
    // One block per line of the transcript, and an empty one after the last CR LF.
    EXPECT_EQ(document->blockCount(), 9);
}

TEST_F(ViewFilesTest, TranscriptLinesAreNotWrappedAtTheStartSize)
{
    loadResults();
    // The window is shown at its start size so the view is laid out at a real width before the
    // transcript arrives.
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->tvData->setCurrentItem(item({1}));
    QTextDocument* document = window->reView->document();
    ASSERT_GT(document->blockCount(), 5);
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        SCOPED_TRACE(block.text().toStdString());
        EXPECT_LE(block.layout()->lineCount(), 1); // the columns stay on their lines
    }
}

TEST_F(ViewFilesTest, PrintOfTheViewIsJobTiskVysledku)
{
    loadResults();
    window->tvData->setCurrentItem(item({1}));
    // ToolButton1 prints the view as it stands under the job name "Tisk výsledků.", and the view
    // is left unchanged.
    click(window->ToolButton1);
    EXPECT_EQ(jobs, QStringList{utf8("Tisk výsledků.")});
    EXPECT_EQ(printedViews, QStringList{QString::fromUtf8(QByteArray(novakHeader) + novakReport)});
    EXPECT_EQ(pdfPageCount(pdf), 1);
    EXPECT_EQ(view(), printedViews.front());
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(ViewFilesTest, PrintWithNothingSelectedPrintsAnEmptyView)
{
    loadResults();
    click(window->ToolButton1);
    EXPECT_EQ(jobs, QStringList{utf8("Tisk výsledků.")});
    // With nothing selected, the empty view still makes a one-page PDF.
    EXPECT_EQ(printedViews, QStringList{QString()});
    EXPECT_EQ(pdfPageCount(pdf), 1);
}

TEST_F(ViewFilesTest, IdentitiesArePrintedThenTheFirstPatientIsShown)
{
    loadResults();
    window->tvData->setCurrentItem(item({1}));
    // Selecting Novák beeped; the count is reset so only the identity print is measured.
    beeps = 0;
    // ToolButton3 fills the view with the identity list, prints it, then shows the first patient.
    click(window->ToolButton3);

    EXPECT_EQ(jobs, QStringList{utf8("Tisk pacientů")});
    EXPECT_EQ(printedViews, QStringList{utf8(identities)});
    EXPECT_EQ(pdfPageCount(pdf), 1);
    // The flag that marks the identity print is cleared once printing ends.
    EXPECT_FALSE(window->FPrintingIdentities);
    // The first patient, whatever the selection, which stays.
    EXPECT_EQ(view(), utf8(dvorak));
    EXPECT_EQ(window->tvData->currentItem(), item({1}));
    EXPECT_EQ(beeps, 0); // the RTG line of NOVÁK is not rendered in the list
    EXPECT_TRUE(messages.isEmpty());

    // After the identity print, selecting an item shows it as usual again.
    window->tvData->setCurrentItem(item({1, 0}));
    EXPECT_EQ(view(), QString::fromUtf8(QByteArray(novakHeader) + novakReport));
}

TEST_F(ViewFilesTest, IdentitiesOfAnEmptyTreeLeaveTheViewEmpty)
{
    // Nothing is loaded: the identity list is empty but is still printed, and no first patient is
    // shown afterwards.
    click(window->ToolButton3);
    EXPECT_EQ(jobs, QStringList{utf8("Tisk pacientů")});
    EXPECT_EQ(printedViews, QStringList{QString()});
    EXPECT_EQ(pdfPageCount(pdf), 1);
    EXPECT_TRUE(view().isEmpty());
}

TEST_F(ViewFilesTest, NoPrinterIsReportedAndTheListStays)
{
    // An empty QPrinterInfo makes the default printer fail with a PrintError, which the window
    // reports as an error message.
    printer = [](const QString& job) {
        return Viewer::openDefaultPrinter(job, QPrinterInfo());
    };
    loadResults();
    click(window->ToolButton3);
    EXPECT_EQ(messages, QStringList{QStringLiteral("error: ") + Viewer::noPrinterMessage()});
    EXPECT_FALSE(window->FPrintingIdentities);
    // Printing failed, so the view keeps the identity list instead of switching to the first
    // patient, and no PDF is written.
    EXPECT_EQ(view(), utf8(identities));
    EXPECT_FALSE(QFile::exists(pdf));

    click(window->ToolButton1);
    // The view print fails in the same way and adds a second message; both jobs were still
    // attempted.
    EXPECT_EQ(messages.size(), 2);
    EXPECT_EQ(jobs, (QStringList{utf8("Tisk pacientů"), utf8("Tisk výsledků.")}));
}

TEST_F(ViewFilesTest, SettingsThenOnlyTheNewLoadIsShownAndTheViewStays)
{
    // AdrImp is stored in Windows-1250, like a setup read from the store.
    setup.AdrImp = Platform::toWindows1250(ownData("results") + QLatin1Char('/'));
    window->LoadFiles(ownData("results") + QLatin1Char('/'), setup.CodePage);
    window->tvData->setCurrentItem(item({0}));
    // The settings step points the import directory elsewhere, so the window reloads from the new
    // directory and drops the old patients.
    onSettings = [this] {
        setup.AdrImp = Platform::toWindows1250(viewerData("import/order") + QLatin1Char('/'));
    };

    click(window->ToolButton2);

    EXPECT_EQ(settingsCalls, 1);
    ASSERT_EQ(window->tvData->topLevelItemCount(), 1);
    EXPECT_EQ(item({0})->text(0), utf8("Veselá Hana  7755051234"));
    ASSERT_EQ(item({0, 0})->childCount(), 3);
    // The tree is replaced, but the view keeps the transcript shown before the reload.
    EXPECT_EQ(view(), utf8(dvorak));
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(ViewFilesTest, ReloadThatFailsShowsTheErrorAndWhatWasRead)
{
    // a.xml and c.xml can be read; the dangling link b.11n between them is listed in the directory
    // but cannot be opened.
    QTemporaryDir import;
    for (const char* name : {"a.xml", "c.xml"}) {
        ASSERT_TRUE(QFile::copy(viewerData("import/ioerror/") + QString::fromUtf8(name),
                                import.filePath(QString::fromUtf8(name))));
    }
    // Listed, not a directory, cannot be opened.
    ASSERT_TRUE(QFile::link(import.filePath(QStringLiteral("missing-target")),
                            import.filePath(QStringLiteral("b.11n"))));
    loadResults();
    onSettings = [&] {
        setup.AdrImp = Platform::toWindows1250(import.path());
    };

    // The reload stops at b.11n with one error naming it, and keeps what it had read up to that
    // point.
    click(window->ToolButton2);

    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages.front().startsWith(QStringLiteral("error: ")));
    EXPECT_TRUE(messages.front().contains(QStringLiteral("b.11n")));
    // a.xml read, in file order: the patients were not sorted.
    ASSERT_EQ(window->tvData->topLevelItemCount(), 2);
    EXPECT_EQ(item({0})->text(0), utf8("Zedník Ota  4401014444"));
    EXPECT_EQ(item({1})->text(0), utf8("Adámek Jiří  4501015555"));
}

} // namespace
