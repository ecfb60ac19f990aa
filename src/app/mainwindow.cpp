#include "app/mainwindow.h"

#include "aboutui/aboutbox.h"
#include "app/loginwindow.h"
#include "app/statuswindow.h"
#include "buildconfig.h"
#include "platform/registryerror.h"
#include "platform/windows1250.h"
#include "runs/memofile.h"
#include "runs/runtexts.h"
#include "settings/password.h"
#include "settingsui/setupdialog.h"
#include "updateui/networkdownloader.h"
#include "viewerui/viewfiles.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenuBar>
#include <QResizeEvent>
#include <QScreen>

// The pictures live in this static library: its resources must be registered by hand.
static void initWindowResources()
{
    Q_INIT_RESOURCE(icons);
}

namespace {

using Platform::fromWindows1250;
using Platform::windows1250;

constexpr int runLogHeight = 100;

QString shown(const QByteArray& text)
{
    QString unicode = fromWindows1250(text);
    unicode.replace(QLatin1String("\r\r"), QLatin1String("\n\n"));
    return unicode;
}

} // namespace

TfrLumoMail::TfrLumoMail(Environment environment)
    : m_program(environment.program), FSetup(m_program.setup()), Timer1(m_program.timer()),
      m_env(std::move(environment))
{
    createControls();
    createCommands();
    FormCreate();
}

TfrLumoMail::~TfrLumoMail() = default;

void TfrLumoMail::createControls()
{
    initWindowResources();
    for (int picture = 0; picture < 8; ++picture)
        ImageList1.append(QIcon(QStringLiteral(":/icons/%1.svg").arg(picture)));
    setWindowIcon(ImageList1[7]);

    ToolBar1 = addToolBar(QString());
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setMovable(false);
    ToolBar1->setToolButtonStyle(Qt::ToolButtonIconOnly);

    auto* central = new QWidget(this);
    setCentralWidget(central);
    Bevel1 = new QFrame(central);
    Bevel1->setObjectName(QStringLiteral("Bevel1"));
    Bevel1->setFrameShape(QFrame::Box);
    Bevel1->setFrameShadow(QFrame::Sunken);
    Bevel1->hide();
    memMail = new QPlainTextEdit(central);
    memMail->setObjectName(QStringLiteral("memMail"));
    memMail->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1 = new QPlainTextEdit(central);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->hide();
    // The commands' shortcuts reach the menu also from the text panes (Ctrl+X ends the
    // program rather than cutting text).
    memMail->installEventFilter(this);
    Memo1->installEventFilter(this);
    m_messagePane = std::make_unique<App::PlainTextMessagePane>(*memMail);
    m_runLog = std::make_unique<App::PlainTextRunLog>(*Memo1);

    JvTrayIcon1 = new QSystemTrayIcon(ImageList1[0], this);
    JvTrayIcon1->setObjectName(QStringLiteral("JvTrayIcon1"));
    connect(JvTrayIcon1, &QSystemTrayIcon::activated, this, [this] { JvTrayIcon1Click(); });
    if (!m_env.trayMessage) {
        m_env.trayMessage = [this](const QString& title, const QString& text) {
            JvTrayIcon1->showMessage(title, text, QSystemTrayIcon::Information);
        };
    }
    resize(760, 520);
    move(screen()->availableGeometry().center() - rect().center()); // starts centred
}

QAction* TfrLumoMail::command(const QString& caption, int picture, std::function<void()> handler)
{
    auto* action = new QAction(caption, this);
    if (picture >= 0)
        action->setIcon(ImageList1[picture]);
    connect(action, &QAction::triggered, this, std::move(handler));
    return action;
}

void TfrLumoMail::createCommands()
{
    const auto run = [this] {
        m_program.runs().RunOutgoing();
        m_program.runs().RunIncoming();
    };
    const auto named = [](QAction* action, const char* name) {
        action->setObjectName(QLatin1String(name));
        return action;
    };

    QMenu* menu = menuBar()->addMenu(QStringLiteral("Menu"));
    menu->setObjectName(QStringLiteral("Pihlen1"));
    Pihlen2 = named(command(QStringLiteral("Přihlášení"), 2, [this] { Login(); }), "Pihlen2");
    Pihlen2->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    Odeslat1 = named(command(QStringLiteral("Odeslat a přijmout"), 0, run), "Odeslat1");
    Odeslat1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
    Nastaven1 = named(command(QStringLiteral("Nastavení"), 1, [this] { ApplySettings(true); }),
                      "Nastaven1");
    Zobrazit1 =
        named(command(QStringLiteral("Zobrazit"), 3, [this] { ShowReceivedData(); }), "Zobrazit1");
    Odstranitsoubory1 = named(
        command(QStringLiteral("Odstranit stažené soubory"), -1, [this] { DeleteReceivedFiles(); }),
        "Odstranitsoubory1");
    Ukonit1 = named(command(QStringLiteral("Ukončit"), -1, [this] { m_env.halt(); }), "Ukonit1");
    Ukonit1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_X));
    menu->addActions({Pihlen2, Odeslat1, Nastaven1, Zobrazit1, Odstranitsoubory1, Ukonit1});

    QMenu* help = menuBar()->addMenu(QStringLiteral("Nápověda"));
    help->setObjectName(QStringLiteral("Npovda1"));
    mnuUpdate = named(command(QStringLiteral("Aktualizace přes internet"), -1,
                              [this] { FUpdate->mnuUpdateClick(); }),
                      "mnuUpdate");
    Oaplikaci1 = named(command(QStringLiteral("O aplikaci"), -1,
                               [this] {
                                   TfrmAbout about(this);
                                   about.FShownVersion = FSetup.Version;
                                   m_env.execDialog(about);
                               }),
                       "Oaplikaci1");
    help->addActions({mnuUpdate, Oaplikaci1});

    const auto tool = [](QAction* action, const QString& hint) {
        action->setToolTip(hint);
        return action;
    };
    ToolButton4 = named(
        tool(command(QString(), 2, [this] { Login(); }), QStringLiteral("Přihlášení (Ctrl-L)")),
        "ToolButton4");
    ToolButton1 = named(tool(command(QStringLiteral("Odeslat a přijmout"), 0, run),
                             QStringLiteral("Stáhnout nebo odeslat soubory")),
                        "ToolButton1");
    ToolButton3 = named(tool(command(QString(), 1, [this] { ApplySettings(true); }),
                             QStringLiteral("Nastavení parametrů programu")),
                        "ToolButton3");
    ToolButton6 = named(tool(command(QString(), 3, [this] { ShowReceivedData(); }),
                             QStringLiteral("Zobrazit stažené soubory")),
                        "ToolButton6");
    ToolButton7 = named(tool(command(QString(), 4, [this] { DeleteReceivedFiles(); }),
                             QStringLiteral("Odstranit stažené soubory")),
                        "ToolButton7");
    ToolBar1->addAction(ToolButton4);
    ToolBar1->addSeparator()->setObjectName(QStringLiteral("ToolButton2"));
    ToolBar1->addAction(ToolButton1);
    ToolBar1->addSeparator()->setObjectName(QStringLiteral("ToolButton5"));
    ToolBar1->addActions({ToolButton3, ToolButton6, ToolButton7});
}

void TfrLumoMail::FormCreate()
{
    setTrayHint(Runs::Texts::deliveredCount(0));
    FExeDir = m_program.programDirectory();
    FDebug = m_program.switches().debug;
    FDeleteOnServer = m_program.switches().deleteOnServer;
    FNoUpdate = m_program.switches().noUpdate;
    FRegKey = Settings::RegistryKey.toByteArray();
    FFirstActivation = true;
    FStatus = new TLumoStatus(this, [this] { m_env.halt(); });
    const auto unreadable = m_program.assemble(
        {[this](const Runs::RunEvent& event) { runEvent(event); }, *m_messagePane, *m_runLog,
         // Keeps menus, the tray icon and the progress window live while a run waits.
         [] { QApplication::processEvents(); }, std::nullopt});
    if (unreadable) {
        // The window comes up with what could be read; the user learns which value is wrong.
        m_env.messageBox(Platform::MessageKind::Warning, QStringLiteral("Lumo Mail"),
                         QString::fromStdString(unreadable->what()));
    }
    FUpdate = std::make_unique<Update::TOnlineUpdate>(Update::TOnlineUpdate::Environment{
        .setup = FSetup,
        .registryKey = FRegKey,
        .programDirectory = FExeDir,
        .baseUrl = m_env.updateUrl,
        .publicKeyPem = m_env.updatePublicKey,
        .packaged = Update::builtInPackaged(),
        // The provider's own CA of ca.pem is trusted here as for mail; the signature check
        // decides about the installer whatever the connection was.
        .downloader =
            std::make_unique<Update::NetworkDownloader>(FExeDir + QStringLiteral("ca.pem"), this),
        .messageBox = m_env.messageBox,
        .startDetached = {},
        .quit = {},
        .today = {},
    });
    try {
        FUpdate->checkAtStart(FNoUpdate);
    } catch (const Platform::RegistryError& error) {
        m_env.messageBox(Platform::MessageKind::Error, QStringLiteral("Lumo Mail"),
                         QString::fromStdString(error.what()));
    }

    setWindowTitle(QStringLiteral("LumoMail (") +
                   QString::fromLatin1(Settings::ProgramVersion.toByteArray()) + QLatin1Char(')'));
}

bool TfrLumoMail::event(QEvent* event)
{
    // The first activation must not wait for the keyboard focus: a program started at login,
    // from a terminal or on a desktop that keeps the focus where it is may never get it
    // without a click. It runs once the window is shown and the event loop runs, or at the
    // first real activation if that comes sooner.
    if (FFirstActivation) {
        if (event->type() == QEvent::Show) {
            QMetaObject::invokeMethod(
                this, [this] { FormActivate(); }, Qt::QueuedConnection);
        } else if (event->type() == QEvent::WindowActivate) {
            FormActivate();
        }
    }
    return QMainWindow::event(event);
}

bool TfrLumoMail::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::ShortcutOverride) {
        const QKeySequence pressed(static_cast<QKeyEvent*>(event)->keyCombination());
        for (const QAction* action : {Pihlen2, Odeslat1, Ukonit1}) {
            if (action->shortcut() == pressed)
                return true; // not taken by the pane: the shortcut goes to the command
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void TfrLumoMail::FormActivate()
{
    if (!FFirstActivation)
        return;
    // Cleared first, since the dialogs opened below activate the window again.
    FFirstActivation = false;
    m_program.start({
        .settings =
            [this] {
                ApplySettings(false);
                return true;
            },
        .password =
            [this](const Settings::StoredPassword&) {
                Login();
                return true; // the window runs on; the user may log in later
            },
        .failed =
            [this](const std::exception& error) {
                m_env.messageBox(Platform::MessageKind::Error, QStringLiteral("Lumo Mail"),
                                 QString::fromUtf8(error.what()));
            },
    });
    Bevel1->show();
    Memo1->show();
    FormResize();
}

void TfrLumoMail::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    FormResize();
}

void TfrLumoMail::FormResize()
{
    // The tool bar and the menu are outside the central widget: its top is where T ends.
    const QWidget* area = centralWidget();
    const int width = area->width();
    const int height = area->height();
    Bevel1->setGeometry(0, 0, width, height);
    memMail->setGeometry(0, 0, width, qMax(0, height - runLogHeight));
    Memo1->setGeometry(0, qMax(0, height - runLogHeight), width, runLogHeight);
}

void TfrLumoMail::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange)
        return;
    if (isMinimized())
        MinimizeToTray();
    else
        m_restoreMaximized = isMaximized(); // how the window comes back from the tray
}

void TfrLumoMail::MinimizeToTray()
{
    // Where the desktop has no notification area, minimising just minimises.
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return;
    JvTrayIcon1->show();
    hide();
}

void TfrLumoMail::JvTrayIcon1Click()
{
    if (m_restoreMaximized)
        showMaximized();
    else
        showNormal();
    JvTrayIcon1->hide();
    bringToFront();
    FDeliveredCount = 0;
    setTrayPicture(0);
    setTrayHint(Runs::Texts::deliveredCount(0));
}

void TfrLumoMail::ShowReceivedData()
{
    if (m_env.showViewer) {
        m_env.showViewer(*this);
        return;
    }
    const auto receivedFiles = [this] {
        return TfrmViewFiles::ReceivedFiles{fromWindows1250(FSetup.AdrImp), FSetup.CodePage};
    };
    const auto settingsDialog = [this, receivedFiles] {
        ApplySettings(true);
        return receivedFiles();
    };
    TfrmViewFiles viewer({settingsDialog, m_env.messageBox, {}, {}}, this);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        const TfrmViewFiles::ReceivedFiles received = receivedFiles();
        viewer.LoadFiles(received.directory, received.codePage);
    } catch (...) {
        // A file that cannot be read ends the showing; the caller reports it.
        QApplication::restoreOverrideCursor();
        throw;
    }
    QApplication::restoreOverrideCursor();
    m_env.execDialog(viewer);
}

void TfrLumoMail::Timer1Timer()
{
    m_program.runs().Timer1Timer();
}

void TfrLumoMail::Login()
{
    TfrLogin login(FSetup, this);
    login.showWarning = [this](const QString& text) {
        m_env.messageBox(Platform::MessageKind::Warning, QGuiApplication::applicationDisplayName(),
                         text);
    };
    if (!m_env.execDialog(login)) {
        // Written directly, whatever LogView says.
        m_runLog->appendLine(Runs::Texts::notLoggedIn());
        return;
    }
    m_program.useGivenPassword([this](const std::exception& error) {
        // The password still serves this run of the program; the next start asks again.
        m_env.messageBox(Platform::MessageKind::Warning, QStringLiteral("Lumo Mail"),
                         QString::fromStdString(error.what()));
    });
}

void TfrLumoMail::ApplySettings(bool force)
{
    // A directory that names none (empty, relative, a drive letter from a store copied from
    // Windows) is set right before any run, as a missing name is.
    const char* unusable = Settings::unusableDirectorySetting(FSetup);
    if (force || FSetup.Jmeno.isEmpty() || unusable) {
        if (unusable && !force) {
            const QByteArray& value = qstrcmp(unusable, "Adr") == 0 ? FSetup.Adr : FSetup.AdrImp;
            m_env.messageBox(Platform::MessageKind::Warning, QStringLiteral("Upozornění."),
                             fromWindows1250(Settings::directorySettingProblem(unusable, value)));
        }
        TfrLumoMailSetup dialog(this); // the dialog; FSetup, a TLumoMailSetup, is the record
        dialog.showInformation = [this](const QString& text) {
            m_env.messageBox(Platform::MessageKind::Information,
                             QGuiApplication::applicationDisplayName(), text);
        };
        dialog.showWarning = [this](const QString& text) {
            m_env.messageBox(Platform::MessageKind::Warning, QStringLiteral("Upozornění."), text);
        };
        dialog.LoadFrom(FSetup);
        if (m_env.execDialog(dialog)) {
            dialog.StoreTo(FSetup);
            try {
                FSetup.Save(FRegKey);
            } catch (const Platform::RegistryError& error) {
                m_env.messageBox(Platform::MessageKind::Error, QStringLiteral("Lumo Mail"),
                                 QString::fromStdString(error.what()));
            }
            m_program.applyLogView();
        }
    }
    m_program.applyRepetition();
}

// What the runs tell, onto the progress window, message boxes and the tray icon.

void TfrLumoMail::runEvent(const Runs::RunEvent& event)
{
    namespace Texts = Runs::Texts;
    using Kind = Runs::RunEvent::Kind;
    switch (event.kind) {
    case Kind::RunStarted:
        Memo1->clear();
        break;
    case Kind::Status:
        setStatusLabel(event.text);
        FStatus->repaintNow();
        break;
    case Kind::MailStatus:
        showStatus(event.text);
        break;
    case Kind::Error:
        showError(event.text);
        break;
    case Kind::Beep:
        QApplication::beep();
        break;
    case Kind::NothingToSend:
        // Said only where the user started the run: with repetition it comes every tick.
        if (!FSetup.Opakovat) {
            showProgressWindow();
            setStatusLabel(Texts::sendingFinished());
            showError(Texts::nothingToSend());
        }
        break;
    case Kind::ReceivingStarted:
        if (isVisible())
            showProgressWindow();
        break;
    case Kind::Received:
        received(event.count);
        break;
    case Kind::FileNotDeleted:
        errorBox(Texts::cannotDelete(Platform::toWindows1250(event.file)));
        break;
    }
}

void TfrLumoMail::received(int files)
{
    namespace Texts = Runs::Texts;
    constexpr int trayPictureIdle = 0;
    constexpr int trayPictureDelivered = 7;
    if (files >= 0)
        FDeliveredCount += files;
    setTrayHint(Texts::deliveredCount(FDeliveredCount));
    setTrayPicture(FDeliveredCount > 0 ? trayPictureDelivered : trayPictureIdle);
    // Told at the icon only while the window waits in the notification area; the switch
    // "debug" leaves it out, as it leaves out the run's own failure texts.
    if (files > 0 && !FDebug && !isVisible() && JvTrayIcon1->isVisible())
        m_env.trayMessage(QStringLiteral("Lumo Mail"), fromWindows1250(Texts::filesArrived(files)));
    if (files > 0) {
        setStatusLabel(Texts::receivingFinished(files));
        // Without repetition the user started the run and waits for what came.
        if (!FSetup.Opakovat) {
            FStatus->hide();
            bringToFront();
            noticeBox(Texts::notice(), Texts::receivingFinished(files));
            ShowReceivedData();
            showProgressWindow();
        }
    } else if (files == 0 && !FSetup.Opakovat) {
        showError(Texts::nothingDelivered());
        setStatusLabel(Texts::receivingFinished());
    }
}

void TfrLumoMail::DeleteReceivedFiles()
{
    namespace Texts = Runs::Texts;
    if (!m_env.messageBox(Platform::MessageKind::Question, shown(Texts::warning()),
                          shown(Texts::deleteReceivedQuestion())))
        return;
    const int deleted = m_program.runs().DeleteReceivedFiles();
    noticeBox(Texts::warningWithoutStop(), Texts::deletedCount(deleted));
}

void TfrLumoMail::showStatus(const QByteArray& text)
{
    setStatusLabel(text);
    // What a task bar shows for the window. The application's display name would also be
    // appended to the caption of every window and message box.
    setWindowIconText(fromWindows1250(text));
    FStatus->repaintNow();
}

void TfrLumoMail::showError(const QByteArray& text)
{
    FStatus->setError(fromWindows1250(text));
    FStatus->repaintNow();
}

void TfrLumoMail::showProgressWindow()
{
    FStatus->showCentred();
}

void TfrLumoMail::setStatusLabel(const QByteArray& text)
{
    FStatus->setStatus(fromWindows1250(text));
}

void TfrLumoMail::errorBox(const QByteArray& text)
{
    m_env.messageBox(Platform::MessageKind::Error, QStringLiteral("Chyba"), shown(text));
}

void TfrLumoMail::noticeBox(const QByteArray& caption, const QByteArray& text)
{
    m_env.messageBox(Platform::MessageKind::Information, shown(caption), shown(text));
}

void TfrLumoMail::bringToFront()
{
    raise();
    activateWindow();
}

void TfrLumoMail::setTrayHint(const QByteArray& text)
{
    JvTrayIcon1->setToolTip(fromWindows1250(text));
}

void TfrLumoMail::setTrayPicture(int picture)
{
    JvTrayIcon1->setIcon(ImageList1.value(picture));
}
