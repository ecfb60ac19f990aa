// TfrLumoMail: the main window. It holds the program assembled for its runs (settings
// record, mail object, runs, timer), the progress window and the online update, shows the
// two text panes, the menu, the tool bar and the notification-area icon, and forwards every
// command to the runs. It holds no logic of its own beyond the order of the start-up, first
// activation, login and settings flow.
#pragma once

#include "app/textpanes.h"
#include "platform/messagebox.h"
#include "runs/program.h"
#include "update/onlineupdate.h"

#include <QAction>
#include <QFrame>
#include <QIcon>
#include <QList>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QSystemTrayIcon>
#include <QToolBar>
#include <functional>
#include <memory>

class TLumoStatus;
class TfrLumoMailSetup; // the settings dialog, over the settings record TLumoMailSetup (FSetup)
class TfrLogin;

class TfrLumoMail : public QMainWindow {
public:
    // Where the window's dependencies come from: the desktop program passes the platform's
    // defaults, tests their own; dialogs and message boxes can be answered by a test.
    struct Environment {
        // The settings store, the key, the program directory (FExeDir) and the switch words.
        Runs::Program::Environment program;
        // Shows a modal dialog; true when it closed with OK.
        std::function<bool(QDialog&)> execDialog;
        Platform::ShowMessageBox messageBox;
        // Opens the viewer over the import directory (modal); empty: TfrmViewFiles.
        std::function<void(TfrLumoMail&)> showViewer;
        // Shows a message at the notification-area icon; empty: JvTrayIcon1->showMessage.
        std::function<void(const QString& title, const QString& text)> trayMessage;
        // Ends the program at once ("Ukončit", "Ukončit program").
        std::function<void()> halt;
        // The update server and the vendor's signing key of this build.
        QUrl updateUrl = Update::builtInUpdateUrl();
        QByteArray updatePublicKey = Update::builtInPublicKey();
    };

    explicit TfrLumoMail(Environment environment);
    ~TfrLumoMail() override;

    // Controls.
    QToolBar* ToolBar1;
    QPlainTextEdit* memMail;
    QPlainTextEdit* Memo1;
    QFrame* Bevel1;
    QSystemTrayIcon* JvTrayIcon1;
    QList<QIcon> ImageList1;
    QAction* Pihlen2;
    QAction* Odeslat1;
    QAction* Nastaven1;
    QAction* Zobrazit1;
    QAction* Odstranitsoubory1;
    QAction* Ukonit1;
    QAction* mnuUpdate;
    QAction* Oaplikaci1;
    QAction* ToolButton4;
    QAction* ToolButton1;
    QAction* ToolButton3;
    QAction* ToolButton6;
    QAction* ToolButton7;

private:
    Runs::Program m_program; // before the state that names its parts

public:
    // State. The settings and the timer are the program's (m_program), as are the runs.
    QByteArray FRegKey;
    QString FExeDir;
    Settings::TLumoMailSetup& FSetup;
    TLumoStatus* FStatus = nullptr;
    bool FDebug = false;
    bool FDeleteOnServer = true;
    bool FNoUpdate = false;
    bool FFirstActivation = true;
    Runs::RunTimer& Timer1;
    std::unique_ptr<Update::TOnlineUpdate> FUpdate;
    // Files delivered since the window was last brought back from the notification area.
    int FDeliveredCount = 0;

    void FormActivate();
    void FormResize();
    void MinimizeToTray();
    void JvTrayIcon1Click();
    // The viewer over the import directory, modal. May throw when a file cannot be read.
    void ShowReceivedData();
    void Login();
    void ApplySettings(bool force);
    void Timer1Timer();

    // What a run tells, shown in the progress window, the notification area, notices and the
    // viewer.
    void runEvent(const Runs::RunEvent& event);
    // The status label and the task bar's text, repainted at once.
    void showStatus(const QByteArray& text);
    void setTrayHint(const QByteArray& text);
    void setTrayPicture(int picture);

protected:
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void FormCreate();
    void createControls();
    void createCommands();
    QAction* command(const QString& caption, int picture, std::function<void()> handler);
    // The steps of runEvent.
    void showError(const QByteArray& text);
    void setStatusLabel(const QByteArray& text);
    void showProgressWindow();
    void received(int files);
    void errorBox(const QByteArray& text);
    void noticeBox(const QByteArray& caption, const QByteArray& text);
    void bringToFront();
    void DeleteReceivedFiles();

    Environment m_env;
    bool m_restoreMaximized = false; // the window was maximised when it went into the tray
    std::unique_ptr<App::PlainTextMessagePane> m_messagePane;
    std::unique_ptr<App::PlainTextRunLog> m_runLog;
};
