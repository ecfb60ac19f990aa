/*
 * Tests the status window that TLumoStatus provides over a plain QWidget standing in for the main
 * window; its halt callback only counts calls in halts, so each test can tell whether a button or
 * key asked the program to stop. Each test gets a fresh fixture: the status window starts hidden,
 * and showBoth brings up the main window, then the status window, waiting for each to become
 * active. Sizes and positions are written in 96-dpi pixels and passed through scaled, so the
 * checks hold on screens of any density.
 */
#include "app/statuswindow.h"
#include "tests/support/printers.h"

#include <QApplication>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

class StatusWindow : public ::testing::Test {
protected:
    StatusWindow() : status(&mainWindow, [this] { ++halts; })
    {
        // A known main-window rectangle gives the centring and off-screen tests a fixed reference.
        mainWindow.setGeometry(60, 50, 600, 400);
    }

    // Qt counts a tool window and its parent as active together, so wait for the
    // program's own active window.
    static bool becomesActive(QWidget* window)
    {
        return QTest::qWaitFor([window] { return QApplication::activeWindow() == window; });
    }

    void showBoth()
    {
        mainWindow.show();
        ASSERT_TRUE(becomesActive(&mainWindow));
        status.showCentred();
        ASSERT_TRUE(becomesActive(&status));
    }

    // Converts with the status window's own horizontal DPI; at 144 dpi, 442 becomes qRound(442 *
    // 144 / 96.0) = 663.
    int scaled(int pixelsAt96Dpi) const
    {
        return qRound(pixelsAt96Dpi * status.logicalDpiX() / 96.0);
    }

    // Declared before status, so it already exists when status is built with it as parent.
    QWidget mainWindow;
    int halts = 0;
    TLumoStatus status;
};

TEST_F(StatusWindow, IsCreatedHiddenWithItsCaptionTextsAndTimer)
{
    EXPECT_FALSE(status.isVisible());
    EXPECT_EQ(status.windowTitle(), QString::fromUtf8("Průběh odesílání"));
    EXPECT_TRUE(status.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(status.windowFlags() & Qt::WindowType_Mask, Qt::Tool);
    // At 96 dpi this is 442 by 93; at other densities both sides are scaled.
    EXPECT_EQ(status.size(), QSize(scaled(442), scaled(93)));

    const auto* lblStatus = status.findChild<QLabel*>(QStringLiteral("lblStatus"));
    const auto* lblError = status.findChild<QLabel*>(QStringLiteral("lblError"));
    const auto* btnHalt = status.findChild<QPushButton*>(QStringLiteral("btnHalt"));
    const auto* Button1 = status.findChild<QPushButton*>(QStringLiteral("Button1"));
    const auto* Timer1 = status.findChild<QTimer*>(QStringLiteral("Timer1"));
    ASSERT_TRUE(lblStatus && lblError && btnHalt && Button1 && Timer1);

    // Three spaces, not empty, so both labels have their initial text.
    EXPECT_EQ(lblStatus->text(), QStringLiteral("   "));
    EXPECT_EQ(lblStatus->pos(), QPoint(scaled(10), scaled(8)));
    EXPECT_EQ(lblError->text(), QStringLiteral("   "));
    EXPECT_EQ(lblError->pos(), QPoint(scaled(10), scaled(24)));
    EXPECT_TRUE(lblError->font().bold());
    EXPECT_EQ(lblError->palette().color(QPalette::WindowText), QColor(Qt::red));

    EXPECT_EQ(btnHalt->text(), QString::fromUtf8("Ukončit program"));
    // Both buttons stay on their row, wide enough for their captions, side by side.
    for (const QPushButton* button : {btnHalt, Button1}) {
        EXPECT_GE(button->width(), button->sizeHint().width());
        EXPECT_EQ(button->y(), scaled(56));
        EXPECT_EQ(button->height(), scaled(25));
    }
    // The gap between the buttons is 384 - (280 + 91) = 13 units at 96 dpi: Halt ends at 371 and
    // Skrýt starts at 384.
    EXPECT_EQ(Button1->x() - (btnHalt->geometry().right() + 1), scaled(384 - (280 + 91)));
    EXPECT_GE(btnHalt->width(), scaled(91));
    EXPECT_TRUE(btnHalt->isDefault());
    EXPECT_EQ(Button1->text(), QString::fromUtf8("Skrýt"));
    // Skrýt's right edge stays at 384 + 51 = 435 even if it grows wider for its caption.
    EXPECT_EQ(Button1->geometry().right() + 1, scaled(384 + 51));
    EXPECT_GE(Button1->width(), scaled(51));

    EXPECT_TRUE(Timer1->isActive());
    EXPECT_EQ(Timer1->interval(), 1000);
}

TEST_F(StatusWindow, WritingTheLabelsNeverShowsIt)
{
    status.setStatus(QStringLiteral("Odesílám dávku 1"));
    status.setError(QStringLiteral("Server neodpovídá"));
    status.repaintNow();
    QCoreApplication::processEvents();

    EXPECT_FALSE(status.isVisible());
    EXPECT_EQ(status.lblStatus->text(), QStringLiteral("Odesílám dávku 1"));
    EXPECT_EQ(status.lblError->text(), QStringLiteral("Server neodpovídá"));
    // A longer text still fits its label.
    EXPECT_GE(status.lblStatus->width(), status.lblStatus->sizeHint().width());
}

TEST_F(StatusWindow, ShowsCentredOverTheMainWindowAndStaysShown)
{
    showBoth();
    QCoreApplication::processEvents();

    EXPECT_TRUE(status.isVisible());
    EXPECT_EQ(QApplication::activeWindow(), &status);
    const QPoint offset = status.geometry().center() - mainWindow.geometry().center();
    // Up to 2 pixels of slack allows for rounding when the two sizes differ by an odd number.
    EXPECT_LE(offset.manhattanLength(), 2);
}

TEST_F(StatusWindow, StaysOnTheScreenWhenTheMainWindowIsPartlyOff)
{
    const QRect screen = mainWindow.screen()->availableGeometry();
    // Puts all but 100 by 50 pixels of the main window past the bottom-right of the available
    // area, so plain centring would push the status window off screen.
    mainWindow.move(screen.right() - 100, screen.bottom() - 50);
    showBoth();
    EXPECT_TRUE(screen.contains(status.frameGeometry()));
}

TEST_F(StatusWindow, SkrytHidesIt)
{
    showBoth();
    QTest::mouseClick(status.Button1, Qt::LeftButton);
    EXPECT_FALSE(status.isVisible());
    EXPECT_EQ(halts, 0);
}

TEST_F(StatusWindow, UkoncitProgramHalts)
{
    showBoth();
    QTest::mouseClick(status.btnHalt, Qt::LeftButton);
    EXPECT_EQ(halts, 1);
}

TEST_F(StatusWindow, EnterPressesUkoncitProgramAndEscDoesNothing)
{
    showBoth();
    QTest::keyClick(&status, Qt::Key_Escape);
    EXPECT_TRUE(status.isVisible());
    EXPECT_EQ(halts, 0);
    QTest::keyClick(&status, Qt::Key_Return);
    EXPECT_EQ(halts, 1);
}

TEST_F(StatusWindow, ResizingGivesTheErrorLabelTheClientWidthLessTwenty)
{
    // Holds before the first show as well, not only after a resize.
    EXPECT_EQ(status.lblError->width(), status.width() - scaled(20));
    showBoth();
    status.resize(scaled(600), scaled(120));
    EXPECT_EQ(status.lblError->x(), scaled(10));
    EXPECT_EQ(status.lblError->width(), scaled(600) - scaled(20));
    status.setError(QStringLiteral("Chyba"));
    EXPECT_EQ(status.lblError->width(), scaled(600) - scaled(20));
}

TEST_F(StatusWindow, ActivatingTheMainWindowHidesIt)
{
    showBoth();
    mainWindow.activateWindow();
    ASSERT_TRUE(becomesActive(&mainWindow));
    EXPECT_FALSE(status.isVisible());
}

TEST_F(StatusWindow, LosingActivationToAnotherProgramKeepsIt)
{
    showBoth();
    // What the window gets when the whole program goes to the background.
    QApplication::setActiveWindow(nullptr);
    ASSERT_EQ(QApplication::activeWindow(), nullptr);
    EXPECT_TRUE(status.isVisible());
}

} // namespace
