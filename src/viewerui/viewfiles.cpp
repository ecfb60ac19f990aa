/*
 * The main viewer dialog: a toolbar, a patient tree with a filter above it, and a read-only
 * transcript view. After m_reader loads files, showTree rebuilds the tree items from m_tree's
 * patients, each item holding the address of its TreeNode, so the items must be cleared before the
 * nodes they point into go. Choosing a node renders a transcript by the node's level and shows it.
 * Toolbar buttons and the trend context action all run through runHandler, which turns PrintError
 * and other std::exception into a message box. Environment supplies message box, printer, beep and
 * settings; the constructor fills in defaults for those missing.
 */
#include "viewerui/viewfiles.h"

#include "platform/designscale.h"
#include "platform/windows1250.h"
#include "viewerui/patientfilter.h"
#include "viewerui/patienttreeview.h"
#include "viewerui/printing.h"
#include "viewerui/transcriptview.h"
#include "viewerui/trendwindow.h"

#include <QApplication>
#include <QDir>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <QtMath>
#include <algorithm>
#include <optional>

// The pictures live in this static library: its resources must be registered by hand.
static void initViewerResources()
{
    // Q_INIT_RESOURCE cannot be used inside a namespace, hence this function at global scope;
    // createControls calls it before loading any icon.
    Q_INIT_RESOURCE(viewericons);
}

namespace {

using Viewer::TreeNode;

// Holds the address of the item's TreeNode as a quintptr.
constexpr int NodeRole = Qt::UserRole;

// The window was designed at 150 %; Qt's sizes count at 100 %.
constexpr int designed(int pixels)
{
    return Platform::designedPixels(pixels, Platform::LargeDpi, Platform::StandardDpi);
}

// Children are built depth first; currentItem is set on the item whose node has the same address
// as the previously current node, which is how the selection survives a rebuild.
QTreeWidgetItem* makeItem(const TreeNode& node, const TreeNode* current,
                          QTreeWidgetItem*& currentItem)
{
    auto* item = new QTreeWidgetItem(QStringList{Platform::fromWindows1250(node.text())});
    // nodeOf turns this back into a pointer; it stays valid only while the node exists.
    item->setData(0, NodeRole, QVariant::fromValue(reinterpret_cast<quintptr>(&node)));
    if (&node == current)
        currentItem = item;
    QList<QTreeWidgetItem*> children;
    children.reserve(qsizetype(node.children().size()));
    for (const auto& child : node.children())
        children.append(makeItem(*child, current, currentItem));
    item->addChildren(children);
    return item;
}

} // namespace

TfrmViewFiles::TfrmViewFiles(Environment environment, QWidget* parent)
    : QDialog(parent), m_env(std::move(environment))
{
    // The default shows every kind as a critical message box and returns true.
    if (!m_env.messageBox) {
        m_env.messageBox = [this](Platform::MessageKind, const QString& caption,
                                  const QString& text) {
            QMessageBox::critical(this, caption, text);
            return true;
        };
    }
    if (!m_env.openPrinter) {
        m_env.openPrinter = [](const QString& jobName) {
            return Viewer::openDefaultPrinter(jobName);
        };
    }
    // Render options carry this beep, so the default applies to rendering as well.
    if (!m_env.beep)
        m_env.beep = &QApplication::beep;
    createControls();
}

TfrmViewFiles::~TfrmViewFiles()
{
    // The items point into the tree, which goes first otherwise.
    tvData->clear();
}

void TfrmViewFiles::createControls()
{
    initViewerResources();
    setObjectName(QStringLiteral("frmViewFiles"));
    setWindowTitle(QStringLiteral("Zobrazení doručených dat systémem TERAMIS."));
    setWindowIcon(QIcon(QStringLiteral(":/viewer/window.svg")));
    setModal(true);
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);
    // Designed sizes converted to Qt's 100 % pixels.
    resize(designed(1206), designed(865));

    // The buttons below pick their icons by index into this list, so it must be filled first.
    ImageList1 = {QIcon(QStringLiteral(":/viewer/0.svg")), QIcon(QStringLiteral(":/viewer/1.svg")),
                  QIcon(QStringLiteral(":/viewer/2.svg"))};

    ToolBar1 = new QToolBar(this);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setIconSize(QSize(16, 16));
    ToolBar1->setFixedHeight(designed(41));
    ToolBar1->setContentsMargins(2, 0, 2, 0);
    ToolBar1->setMovable(false);
    // Pictures 1, 0 and 2 of ImageList1; each click goes through runHandler.
    ToolButton1 = addButton("ToolButton1", 1, QStringLiteral("Tisk opisu dat vybraného pacienta."),
                            &TfrmViewFiles::ToolButton1Click);
    ToolButton2 = addButton("ToolButton2", 0, QStringLiteral("Nastavení parametrů programu"),
                            &TfrmViewFiles::ToolButton2Click);
    ToolButton3 = addButton("ToolButton3", 2, QStringLiteral("Tisk identifikací pacientů"),
                            &TfrmViewFiles::ToolButton3Click);

    // Kept as PatientTreeView for item height and line colour; elsewhere only the QTreeWidget side
    // is used.
    auto* tree = new Viewer::PatientTreeView(this);
    tvData = tree;
    tvData->setObjectName(QStringLiteral("tvData"));
    tvData->setColumnCount(1);
    tvData->setHeaderHidden(true);
    // Indent, row height and line colour as designed, scaled to this screen; a row never
    // lower than a line of the tree's font.
    const auto onScreen = [this](int pixels) {
        // Unlike designed(), this scales to the screen's actual vertical DPI.
        return Platform::designedPixels(pixels, Platform::LargeDpi, logicalDpiY());
    };
    tvData->setIndentation(onScreen(19));
    tree->setItemHeight(std::max(onScreen(22), tvData->fontMetrics().height() + 2));
    tree->setLineColour(QColor(212, 208, 200));
    tvData->setUniformRowHeights(true);
    tvData->setSortingEnabled(false);
    tvData->setFixedWidth(designed(272));
    // The current item drives the transcript; showTree blocks this while it refills.
    connect(tvData, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* current) { tvDataChange(current); });
    // The action needs tvData to exist: it is its parent and its context menu.
    addTrendAction();

    // Enter or a choice in the filter ends in choosePatient; the fixed width matches the tree set
    // just above.
    txtFilter = new Viewer::PatientFilter(
        *tvData, [this](QTreeWidgetItem* patient) { choosePatient(patient); }, this);
    txtFilter->setObjectName(QStringLiteral("txtFilter"));
    txtFilter->setFixedWidth(tvData->width());

    reView = new QTextEdit(this);
    reView->setObjectName(QStringLiteral("reView"));
    reView->setReadOnly(true);
    // Text goes in only through appendTranscript; undo is off below because the content is
    // replaced whole.
    reView->setAcceptRichText(false);
    reView->setFont(Viewer::transcriptFont());
    reView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    reView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    reView->document()->setUndoRedoEnabled(false);

    // The tree keeps its width and follows the left, top and bottom edges; the view takes
    // the rest and follows all four.
    auto* patients = new QVBoxLayout;
    patients->setSpacing(0);
    patients->addWidget(txtFilter);
    patients->addWidget(tvData, 1);
    auto* panes = new QHBoxLayout;
    panes->setSpacing(0);
    panes->addLayout(patients);
    panes->addWidget(reView, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(ToolBar1);
    // 21 designed pixels below the toolbar, so the panes start at the designed 62.
    layout->addSpacing(designed(62 - 41));
    layout->addLayout(panes, 1);
    setTabOrder(txtFilter, tvData);
    setTabOrder(tvData, reView);

    // At its start the window shows the transcript's widest line (a report's closing rule:
    // four blanks and 80 dashes) unwrapped, whatever the width of the platform's fixed font.
    constexpr int widestTranscriptLine = 84;
    // 84 dashes in the view's font, plus the document margin and frame on both sides and the
    // always-shown vertical scroll bar.
    const qreal lineWidth = QFontMetricsF(reView->font())
                                .horizontalAdvance(QString(widestTranscriptLine, QLatin1Char('-')));
    const int transcriptWidth = qCeil(lineWidth + 2 * reView->document()->documentMargin()) +
                                2 * reView->frameWidth() +
                                reView->verticalScrollBar()->sizeHint().width();
    // The window only ever widens here; its height stays as designed.
    resize(std::max(width(), tvData->width() + transcriptWidth), height());
}

void TfrmViewFiles::addTrendAction()
{
    actTrend = new QAction(QIcon(QStringLiteral(":/viewer/trend.svg")),
                           QStringLiteral("Vývoj výsledků"), tvData);
    actTrend->setObjectName(QStringLiteral("actTrend"));
    tvData->setContextMenuPolicy(Qt::ActionsContextMenu);
    tvData->addAction(actTrend);
    // The action's handler also runs through runHandler, so its errors become message boxes.
    connect(actTrend, &QAction::triggered, this, [this] { runHandler(&TfrmViewFiles::showTrend); });
}

QToolButton* TfrmViewFiles::addButton(const char* name, int picture, const QString& hint,
                                      void (TfrmViewFiles::*handler)())
{
    auto* button = new QToolButton(ToolBar1);
    button->setObjectName(QLatin1String(name));
    button->setIcon(ImageList1.at(picture));
    button->setToolTip(hint);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setFixedSize(25, 23);
    ToolBar1->addWidget(button);
    // The member pointer is captured by value and called through runHandler.
    connect(button, &QToolButton::clicked, this, [this, handler] { runHandler(handler); });
    return button;
}

void TfrmViewFiles::LoadFiles(const QString& directory, std::uint8_t codePage)
{
    // The import directory setting: only an absolute path names a directory, never one
    // relative to the working directory.
    if (!QDir::isAbsolutePath(directory)) {
        showTree();
        return;
    }
    // The exception is passed on after showTree, so a caller such as runHandler still reports it.
    try {
        m_reader.LoadFiles(directory, codePage);
    } catch (...) {
        // What was read before the failure stays visible.
        showTree();
        throw;
    }
    showTree();
}

void TfrmViewFiles::showTree()
{
    // Taken before the items are cleared, so the same node can be made current again.
    const TreeNode* current = nodeOf(tvData->currentItem());
    QTreeWidgetItem* currentItem = nullptr;
    QList<QTreeWidgetItem*> patients;
    patients.reserve(qsizetype(m_tree.patients().size()));
    for (const auto& patient : m_tree.patients())
        patients.append(makeItem(*patient, current, currentItem));

    // Filling the tree is no selection by the user: the view stays as it is.
    const QSignalBlocker blocker(tvData);
    // Clearing deletes the old items; with signals blocked, tvDataChange is not called for the
    // emptied tree.
    tvData->clear();
    tvData->addTopLevelItems(patients);
    if (currentItem)
        tvData->setCurrentItem(currentItem);
    // Called last, once the new top-level items exist.
    txtFilter->takePatients();
}

const TreeNode* TfrmViewFiles::nodeOf(const QTreeWidgetItem* item) const
{
    if (!item)
        return nullptr;
    // A null item gives null; otherwise the address stored by makeItem.
    return reinterpret_cast<const TreeNode*>(item->data(0, NodeRole).value<quintptr>());
}

Viewer::RenderOptions TfrmViewFiles::renderOptions() const
{
    // FPrintingIdentities is read at each render, so ToolButton3Click changes what RenderPatient
    // produces while it is set.
    return {FPrintingIdentities, m_env.beep};
}

void TfrmViewFiles::showTranscript(const Viewer::Transcript& transcript)
{
    // The old transcript is removed before the new one is appended.
    reView->clear();
    Viewer::appendTranscript(*reView->document(), transcript);
}

void TfrmViewFiles::tvDataChange(QTreeWidgetItem* node)
{
    const TreeNode* selected = nodeOf(node);
    if (!selected)
        return;
    Viewer::Transcript transcript;
    // Level 0 is a patient, 1 a sender, 2 a report; lower levels get the headers above them before
    // their own part.
    switch (selected->level()) {
    case 0:
        Viewer::RenderPatient(transcript, *selected, renderOptions());
        break;
    case 1:
        Viewer::RenderPatientHeader(transcript, *selected);
        Viewer::RenderSender(transcript, *selected, renderOptions());
        break;
    case 2:
        Viewer::RenderPatientHeader(transcript, *selected);
        Viewer::RenderSenderHeader(transcript, *selected);
        Viewer::RenderReport(transcript, *selected, renderOptions());
        break;
    default:
        // A result line: the view keeps what it shows.
        return;
    }
    showTranscript(transcript);
}

void TfrmViewFiles::printView(const QString& jobName)
{
    // A failure to open or print leaves by an exception, which runHandler reports.
    const std::unique_ptr<QPrinter> printer = m_env.openPrinter(jobName);
    Viewer::printDocument(*printer, *reView->document());
}

void TfrmViewFiles::ToolButton1Click()
{
    printView(QString::fromUtf16(Viewer::ResultsJobName));
}

void TfrmViewFiles::ToolButton2Click()
{
    // Without applySettings, received stays empty and the tree is only cleared.
    std::optional<ReceivedFiles> received;
    if (m_env.applySettings)
        received = m_env.applySettings();
    // The items first: they point into the tree.
    tvData->clear();
    m_reader.clearTree();
    // The tree is read again from the directory and code page the settings returned.
    if (received)
        LoadFiles(received->directory, received->codePage);
}

void TfrmViewFiles::ToolButton3Click()
{
    // The flag is reset on both paths, so later renders are normal again.
    FPrintingIdentities = true;
    try {
        reView->clear();
        Viewer::Transcript transcript;
        for (const auto& patient : m_tree.patients())
            Viewer::RenderPatient(transcript, *patient, renderOptions());
        Viewer::appendTranscript(*reView->document(), transcript);
        printView(QString::fromUtf16(Viewer::PatientsJobName));
    } catch (...) {
        // The list stays in the view until the next selection.
        FPrintingIdentities = false;
        throw;
    }
    FPrintingIdentities = false;
    // The first patient is shown as a selection would show it; the selection stays.
    if (tvData->topLevelItemCount() > 0)
        tvDataChange(tvData->topLevelItem(0));
}

// Called by the filter with a top-level item.
void TfrmViewFiles::choosePatient(QTreeWidgetItem* patient)
{
    // A click on the current node shows nothing new; Enter shows the patient anyway.
    if (tvData->currentItem() == patient)
        tvDataChange(patient);
    else
        tvData->setCurrentItem(patient);
}

void TfrmViewFiles::showTrend()
{
    const TreeNode* patient = nodeOf(tvData->currentItem());
    // Climbs to the level-0 node, so the trend opens from any node of a patient.
    while (patient && patient->parent())
        patient = patient->parent();
    if (!patient)
        return;
    // The dialog is parented to this window and deleted when closed; open() returns at once
    // instead of blocking.
    auto* window = new TrendWindow(*patient, this);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->open();
}

void TfrmViewFiles::runHandler(void (TfrmViewFiles::*handler)())
{
    // Only PrintError and std::exception are caught here; anything else goes on to the caller.
    try {
        (this->*handler)();
    } catch (const Viewer::PrintError& error) {
        m_env.messageBox(Platform::MessageKind::Error, QStringLiteral("Lumo Mail"),
                         error.message());
    } catch (const std::exception& error) {
        m_env.messageBox(Platform::MessageKind::Error, QStringLiteral("Lumo Mail"),
                         QString::fromStdString(error.what()));
    }
}
