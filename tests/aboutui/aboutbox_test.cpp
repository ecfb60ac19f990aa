/*
 * Checks the about window TfrmAbout through Qt Test: a fixed-size tool window scaled from a 96-dpi
 * layout, with every control built on its first showing and carrying its text and place. It also
 * checks the blue title over its shadow, the links that underline under the pointer and open
 * nothing, its centring on the screen rather than over its opener, and that Esc and OK both close
 * it as accepted. The fixture sets FShownVersion before any showing and finds controls by object
 * name, since none exists until the window is shown.
 */
#include "aboutui/aboutbox.h"
#include "aboutui/systeminfo.h"
#include "buildconfig.h"
#include "tests/support/printers.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

class AboutBox : public ::testing::Test {
protected:
    // The version is set before the first showing, because the controls built then take their
    // texts; lblVersion below expects "Verze: 01.009".
    AboutBox() { about.FShownVersion = "01.009"; }

    void open()
    {
        about.open();
        // Waits until the window is on screen; an ASSERT in this void helper only returns from the
        // helper, so a test goes on after a failed wait unless it checks HasFatalFailure.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
    }

    int scaled(int pixelsAt96Dpi) const
    {
        // Scales a size laid out at 96 dpi to the window's dpi, rounded to whole pixels: at 144
        // dpi, 437 gives qRound(655.5) = 656.
        return qRound(pixelsAt96Dpi * about.logicalDpiX() / 96.0);
    }

    template <typename T = QWidget> T* control(const char* name)
    {
        // Null when no child bears the name, as before the first showing.
        return about.findChild<T*>(QString::fromLatin1(name));
    }

    TfrmAbout about;
};

TEST_F(AboutBox, IsASmallToolWindowOfFixedSize)
{
    EXPECT_EQ(about.windowTitle(), QStringLiteral("  O aplikaci"));
    EXPECT_EQ(about.windowFlags() & Qt::WindowType_Mask, Qt::Tool);
    EXPECT_TRUE(about.windowFlags().testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(about.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_EQ(about.minimumSize(), QSize(scaled(437), scaled(336)));
    EXPECT_EQ(about.maximumSize(), about.minimumSize());
    EXPECT_EQ(about.palette().color(QPalette::WindowText), QColor(Qt::blue));
}

TEST_F(AboutBox, BuildsEveryControlWhenShownAndOnlyOnce)
{
    // No control exists before the first showing; the second open() after hide() must not build
    // them again, which the count of one per name below checks.
    EXPECT_EQ(control("MainPanel"), nullptr);
    open();
    about.hide();
    open();

    // The memory and system rows are built by the same functions the window uses, so they hold
    // whatever this machine reports.
    const QString kb = About::memoryText(About::queryTotalPhysicalMemory());
    struct Expected {
        const char* name;
        QString text;   // empty: no text
        QRect geometry; // at 96 dpi; width 0: sized to the text
    };
    const Expected expected[] = {
        {"MainPanel", {}, {0, 0, 437, 336}},
        {"pnlImage", {}, {6, 10, 139, 251}},
        {"Label1", QStringLiteral("Lumo MAIL"), {162, 5, 0, 0}},
        {"Label2", QStringLiteral("Lumo MAIL"), {160, 3, 0, 0}},
        {"lblVersion", QStringLiteral("Verze: 01.009"), {162, 37, 0, 0}},
        {"lblVisitJedi", QStringLiteral("Projekt TERAMIS na Webu:"), {161, 67, 0, 0}},
        {"JvHotLink1", QString::fromUtf8(BuildConfig::WebAddress), {181, 85, 0, 0}},
        {"Bevel1", {}, {160, 114, 265, 4}},
        {"JvHotLink4",
         QStringLiteral("E-mail: ") + QString::fromUtf8(BuildConfig::Email),
         {185, 135, 0, 0}},
        {"lblNews",
         QStringLiteral("Telefon: ") + QString::fromUtf8(BuildConfig::Phone),
         {183, 171, 0, 0}},
        {"Bevel3", {}, {160, 226, 265, 4}},
        {"lblWindowsVersion", About::osText(About::queryOsVersion()), {168, 232, 0, 0}},
        {"Label4", QString::fromUtf8("Dostupná paměť Windows:"), {168, 248, 0, 0}},
        {"lblMemory", kb, {320, 248, 104, 13}},
        {"Bevel2", {}, {6, 266, 419, 6}},
        {"btnOK", QStringLiteral("OK"), {338, 280, 88, 25}},
    };
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.name);
        // findChildren searches the whole subtree, so a duplicate at any depth fails the count.
        const auto all = about.findChildren<QWidget*>(QString::fromLatin1(e.name));
        ASSERT_EQ(all.size(), 1);
        const QWidget* widget = all.first();
        EXPECT_TRUE(widget->isVisible());
        // Only labels and buttons carry text; for a panel or a frame the row must expect none.
        if (const auto* label = qobject_cast<const QLabel*>(widget))
            EXPECT_EQ(label->text(), e.text);
        else if (const auto* button = qobject_cast<const QPushButton*>(widget))
            EXPECT_EQ(button->text(), e.text);
        else
            EXPECT_TRUE(e.text.isEmpty());
        EXPECT_EQ(widget->pos(), QPoint(scaled(e.geometry.x()), scaled(e.geometry.y())));
        // A design width of 0 means the control is sized to its text, so its size must equal its
        // size hint.
        if (e.geometry.width() > 0)
            EXPECT_EQ(widget->size(),
                      QSize(scaled(e.geometry.width()), scaled(e.geometry.height())));
        else
            EXPECT_EQ(widget->size(), widget->sizeHint());
    }
    EXPECT_EQ(control<QLabel>("lblMemory")->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    EXPECT_EQ(control<QFrame>("Bevel1")->frameShape(), QFrame::HLine);
    EXPECT_EQ(about.focusWidget(), control("btnOK"));
}

TEST(AboutBoxPlace, IsCentredOnTheScreenNotOverItsOpener)
{
    QWidget opener;
    // The opener sits in the screen's corner, so centring over it and centring on the screen give
    // different places; a Manhattan offset of 2 pixels allows for rounding.
    opener.setGeometry(10, 10, 200, 150);
    opener.show();
    TfrmAbout about(&opener);
    about.open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
    const QPoint offset = about.geometry().center() - about.screen()->availableGeometry().center();
    EXPECT_LE(offset.manhattanLength(), 2);
}

TEST_F(AboutBox, TitleIsBlueOverItsShadow)
{
    open();
    const auto* Label1 = control<QLabel>("Label1");
    const auto* Label2 = control<QLabel>("Label2");
    // The shadow Label1 takes the application palette's Dark colour; the blue, bold title Label2
    // fills no background, so the shadow, set 2 pixels lower and to the right, shows beside its
    // letters.
    EXPECT_EQ(Label1->palette().color(QPalette::WindowText),
              QApplication::palette().color(QPalette::Dark));
    EXPECT_EQ(Label2->palette().color(QPalette::WindowText), QColor(Qt::blue));
    EXPECT_FALSE(Label2->autoFillBackground());
    EXPECT_TRUE(Label2->font().bold());
    EXPECT_EQ(Label2->font().family(), QStringLiteral("Tahoma"));
    // Drawn later, so on top.
    const QObjectList& siblings = Label1->parent()->children();
    EXPECT_GT(siblings.indexOf(Label2), siblings.indexOf(Label1));
}

TEST_F(AboutBox, LinksUnderlineUnderThePointerAndLeadNowhere)
{
    open();
    for (const char* name : {"JvHotLink1", "JvHotLink4", "lblNews"}) {
        SCOPED_TRACE(name);
        auto* link = control<QLabel>(name);
        EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor);
        EXPECT_EQ(link->palette().color(QPalette::WindowText), QColor(Qt::blue));
        EXPECT_FALSE(link->font().underline());
        EXPECT_FALSE(link->font().bold());

        // Hovering underlines the link; a click leads nowhere, so the window stays shown; moving
        // onto pnlImage, away from every link, takes the underline off again.
        QTest::mouseMove(link, link->rect().center());
        EXPECT_TRUE(link->font().underline());
        QTest::mouseClick(link, Qt::LeftButton);
        EXPECT_TRUE(about.isVisible());

        QTest::mouseMove(control("pnlImage"), QPoint(5, 5));
        EXPECT_FALSE(link->font().underline());
    }
}

TEST_F(AboutBox, EscClosesWithOk)
{
    // The spy is attached before opening so it sees every finished signal; exactly one, with
    // Accepted, shows that Esc ends the window as OK does, not as a rejection.
    QSignalSpy finished(&about, &QDialog::finished);
    open();
    QTest::keyClick(&about, Qt::Key_Escape);
    EXPECT_FALSE(about.isVisible());
    ASSERT_EQ(finished.size(), 1);
    EXPECT_EQ(finished.first().first().toInt(), QDialog::Accepted);
}

TEST_F(AboutBox, OkClosesWithOk)
{
    QSignalSpy finished(&about, &QDialog::finished);
    open();
    QTest::mouseClick(control("btnOK"), Qt::LeftButton);
    EXPECT_FALSE(about.isVisible());
    ASSERT_EQ(finished.size(), 1);
    EXPECT_EQ(finished.first().first().toInt(), QDialog::Accepted);
}

} // namespace
