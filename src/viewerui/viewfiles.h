// TfrmViewFiles: the modal window in which the user reads the received data. On the left the
// tree tvData of patients, their senders, reports and result lines; on the right the
// read-only view reView of the selected node; a tool bar prints the view, opens the settings
// (and loads again) and prints the list of patient identities; the tree's context menu opens
// a patient's results over time (TrendWindow).
//
// The window owns the patient tree and the readers' working fields (TViewerReader), which
// live as long as it. The main window creates it, calls LoadFiles with its AdrImp and
// CodePage (a load may throw Viewer::InOutError, with the nodes read so far shown) and
// shows it with exec(). The handlers below may throw as their originals did; clicked on the
// tool bar, their errors reach the user through Environment::messageBox.
#pragma once

#include "platform/messagebox.h"
#include "viewer/patienttree.h"
#include "viewer/renderer.h"
#include "viewer/viewerreader.h"

#include <QAction>
#include <QDialog>
#include <QIcon>
#include <QList>
#include <QPrinter>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <cstdint>
#include <functional>
#include <memory>

namespace Viewer {
class PatientFilter;
}

class TfrmViewFiles : public QDialog {
public:
    // Where the received files are and the code page of those in the line format.
    struct ReceivedFiles {
        QString directory;
        std::uint8_t codePage = 0;
    };

    // What the window takes from its caller: the main window passes its own, tests theirs.
    struct Environment {
        // The main window's ApplySettings(true): the settings dialog, forced open. It gives
        // the received files as the settings name them after the dialog (AdrImp and
        // CodePage), which ToolButton2Click loads again.
        std::function<ReceivedFiles()> applySettings;
        // A message box; only errors here, the result is not used. Empty: QMessageBox.
        Platform::ShowMessageBox messageBox;
        // The printer of a print job, named `jobName`. Empty: the platform's default printer
        // (Viewer::openDefaultPrinter), which throws Viewer::PrintError when there is none.
        std::function<std::unique_ptr<QPrinter>(const QString& jobName)> openPrinter;
        // The system's beep for a result line naming "RTG". Empty: QApplication::beep().
        std::function<void()> beep;
    };

    explicit TfrmViewFiles(Environment environment, QWidget* parent = nullptr);
    ~TfrmViewFiles() override;

    // Controls.
    QToolBar* ToolBar1;
    QToolButton* ToolButton1; // print the view
    QToolButton* ToolButton2; // settings, then load again
    QToolButton* ToolButton3; // print the patient identities
    QTreeWidget* tvData;
    Viewer::PatientFilter* txtFilter; // above tvData: narrows the patients shown
    QTextEdit* reView;
    QList<QIcon> ImageList1; // 0 settings, 1 print, 2 print list
    // "Vývoj výsledků" in tvData's context menu: showTrend.
    QAction* actTrend;
    // Set only while the patient identities are rendered for printing.
    bool FPrintingIdentities = false;

    // Adds the nodes of every received file of `directory` (".xml" and ".11n") to the tree
    // and sorts the patients; never deletes nodes. Throws Viewer::InOutError from a
    // line-format file that cannot be read: the nodes added so far stay, unsorted.
    void LoadFiles(const QString& directory, std::uint8_t codePage);

    // Shows the node of `node` in reView by its level: a patient in full, a sender with its
    // patient line, a report with its patient and sender lines. A result line (level 3) or
    // no node leaves the view as it is.
    void tvDataChange(QTreeWidgetItem* node);

    // Prints what reView shows, as the job "Tisk výsledků.".
    void ToolButton1Click();
    // The settings dialog, then the tree emptied and loaded again; reView keeps its text.
    void ToolButton2Click();
    // Prints the identities of all patients (job "Tisk pacientů") through reView, then
    // shows the first patient. On a failed print the view keeps the list.
    void ToolButton3Click();

    // Opens the window "Vývoj výsledků" (TrendWindow, a child of this window, deleted when
    // closed) for the patient of the selected node; nothing without a selected node.
    void showTrend();

    // The node that a tree item stands for; null for null.
    [[nodiscard]] const Viewer::TreeNode* nodeOf(const QTreeWidgetItem* item) const;
    [[nodiscard]] Viewer::PatientTree& tree() { return m_tree; }

private:
    void createControls();
    void addTrendAction();
    QToolButton* addButton(const char* name, int picture, const QString& hint,
                           void (TfrmViewFiles::*handler)());
    // Fills tvData from the tree, keeping the current node current.
    void showTree();
    void showTranscript(const Viewer::Transcript& transcript);
    void printView(const QString& jobName);
    [[nodiscard]] Viewer::RenderOptions renderOptions() const;
    // Runs a tool-bar handler; an error it throws is shown, as the platform showed errors
    // of event handlers.
    void runHandler(void (TfrmViewFiles::*handler)());
    // Makes `patient` the current node and shows it, as a click on it would.
    void choosePatient(QTreeWidgetItem* patient);

    Environment m_env;
    Viewer::PatientTree m_tree;
    Viewer::TViewerReader m_reader{m_tree};
};
