#include "app/statuswindow.h"

#include "platform/designscale.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <algorithm>

TLumoStatus::TLumoStatus(QWidget* mainWindow, std::function<void()> halt)
    : QDialog(mainWindow, Qt::Tool | Qt::WindowStaysOnTopHint), m_mainWindow(mainWindow),
      m_halt(std::move(halt))
{
    setWindowTitle(QStringLiteral("Průběh odesílání"));
    resize(scaled(442), scaled(93));

    const QString threeBlanks = QStringLiteral("   ");

    lblStatus = new QLabel(threeBlanks, this);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    lblStatus->setTextFormat(Qt::PlainText);
    lblStatus->move(scaled(10), scaled(8));
    lblStatus->adjustSize();

    lblError = new QLabel(threeBlanks, this);
    lblError->setObjectName(QStringLiteral("lblError"));
    lblError->setTextFormat(Qt::PlainText);
    QFont bold = lblError->font();
    bold.setBold(true);
    lblError->setFont(bold);
    QPalette red = lblError->palette();
    red.setColor(QPalette::WindowText, QColor(255, 0, 0));
    lblError->setPalette(red);
    lblError->move(scaled(10), scaled(24));
    lblError->adjustSize();

    btnHalt = new QPushButton(QStringLiteral("Ukončit program"), this);
    btnHalt->setObjectName(QStringLiteral("btnHalt"));
    btnHalt->setDefault(true);
    connect(btnHalt, &QPushButton::clicked, this, &TLumoStatus::btnHaltClick);

    Button1 = new QPushButton(QStringLiteral("Skrýt"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    placeButtons();
    connect(Button1, &QPushButton::clicked, this, &TLumoStatus::Button1Click);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, &TLumoStatus::Timer1Timer);
    Timer1->start();

    // A hidden widget gets its resize event only when first shown; the error label must
    // have its width before anyone writes into it.
    FormResize();
}

void TLumoStatus::setStatus(const QString& text)
{
    lblStatus->setText(text);
    lblStatus->adjustSize();
}

void TLumoStatus::setError(const QString& text)
{
    lblError->setText(text);
    // Its width belongs to FormResize; only the height follows the text.
    lblError->resize(lblError->width(), lblError->sizeHint().height());
}

void TLumoStatus::repaintNow()
{
    // Paints nothing while hidden, as it should.
    repaint();
}

void TLumoStatus::showCentred()
{
    // The frame is known only once the window has been shown; until then the main window's
    // is the best guess.
    const auto marginsOf = [](const QWidget* window) {
        const QRect outer = window->frameGeometry();
        const QRect inner = window->geometry();
        return QMargins(inner.left() - outer.left(), inner.top() - outer.top(),
                        outer.right() - inner.right(), outer.bottom() - inner.bottom());
    };
    QMargins frame = marginsOf(this);
    if (frame.isNull() && m_mainWindow)
        frame = marginsOf(m_mainWindow->window());

    const QScreen* where = m_mainWindow ? m_mainWindow->screen() : screen();
    const QRect area = where->availableGeometry();
    QRect outer = QRect(QPoint(0, 0), size()).marginsAdded(frame);
    outer.moveCenter(m_mainWindow ? m_mainWindow->window()->frameGeometry().center()
                                  : area.center());
    // A main window partly off the screen must not take the progress with it.
    outer.moveRight(qMin(outer.right(), area.right()));
    outer.moveBottom(qMin(outer.bottom(), area.bottom()));
    outer.moveLeft(qMax(outer.left(), area.left()));
    outer.moveTop(qMax(outer.top(), area.top()));
    move(outer.topLeft()); // a window's position is that of its frame

    show();
    raise();
    activateWindow();
}

bool TLumoStatus::event(QEvent* event)
{
    if (event->type() == QEvent::WindowDeactivate) {
        // Only when another window of this program takes over: switching to another
        // program leaves it in place, above everything.
        const QWidget* active = QApplication::activeWindow();
        if (active && active != this)
            FormDeactivate();
    }
    return QDialog::event(event);
}

void TLumoStatus::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    FormResize();
}

void TLumoStatus::keyPressEvent(QKeyEvent* event)
{
    // There is no cancel button: Esc leaves the window as it is. Enter still reaches the
    // default button.
    if (event->matches(QKeySequence::Cancel)) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TLumoStatus::Button1Click()
{
    hide();
}

void TLumoStatus::btnHaltClick()
{
    if (m_halt)
        m_halt();
}

void TLumoStatus::Timer1Timer()
{
    update();
}

void TLumoStatus::FormDeactivate()
{
    hide();
}

void TLumoStatus::FormResize()
{
    lblError->setGeometry(scaled(10), lblError->y(), width() - scaled(20),
                          lblError->sizeHint().height());
}

void TLumoStatus::placeButtons()
{
    // The designed places (280 and 384, 91 and 51 wide, 56 down), each button widened to the
    // left when the platform's font needs more room for its caption: "Skrýt" keeps its
    // right edge, "Ukončit program" keeps its gap of 13 to it.
    const auto place = [this](QPushButton* button, int right, int designedWidth) {
        const int width = std::max(scaled(designedWidth), button->sizeHint().width());
        button->setGeometry(right - width, scaled(56), width, scaled(25));
    };
    place(Button1, scaled(384 + 51), 51);
    place(btnHalt, Button1->x() - scaled(384 - (280 + 91)), 91);
}

int TLumoStatus::scaled(int pixelsAt96Dpi) const
{
    return Platform::designedPixels(pixelsAt96Dpi, Platform::StandardDpi, logicalDpiX());
}
