/*
 * The about box: a fixed-size tool dialog whose controls are all built on its first programmatic
 * show, then centred on the screen. The constructor sets only size, font and palette; showEvent
 * calls FormShow, which lays out every label, line and the OK button at 96-DPI design coordinates
 * passed through scaled. The opener fills FShownVersion before showing, since FormShow reads it
 * once. Esc and the OK button both end the box through btnOKClick, which accepts.
 */
#include "aboutui/aboutbox.h"

#include "aboutui/systeminfo.h"
#include "buildconfig.h"
#include "platform/designscale.h"
#include "platform/windows1250.h"

#include <QApplication>
#include <QEnterEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

namespace {

// Shared by the title, the links and the dialog's own WindowText, so every label that sets no
// colour of its own inherits it.
const QColor blue(0, 0, 255);

// Link text that lights up under the pointer and leads nowhere.
class HotLink : public QLabel {
public:
    using QLabel::QLabel;

protected:
    // Only the underline flag changes on enter and leave; the font copied in setUnderlined keeps
    // the size and family that styled gave the link.
    void enterEvent(QEnterEvent* event) override
    {
        setUnderlined(true);
        QLabel::enterEvent(event);
    }
    void leaveEvent(QEvent* event) override
    {
        setUnderlined(false);
        QLabel::leaveEvent(event);
    }

private:
    void setUnderlined(bool on)
    {
        QFont underlined = font();
        underlined.setUnderline(on);
        setFont(underlined);
    }
};

// Sizes are in pixels, not points, so callers pass scaled() values and the text grows with the
// same factor as the geometry.
QFont pixelFont(const QString& family, int pixelSize, bool bold)
{
    QFont font(family);
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

// A label draws its text in its palette's WindowText, so this recolours one widget without
// touching the dialog's palette.
void setTextColour(QWidget* widget, const QColor& colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    widget->setPalette(palette);
}

} // namespace

TfrmAbout::TfrmAbout(QWidget* parent)
    : QDialog(parent,
              Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setWindowTitle(QStringLiteral("  O aplikaci"));
    // The box never resizes; all controls are placed at fixed coordinates inside this area.
    setFixedSize(scaled(437), scaled(336));
    setFont(pixelFont(QStringLiteral("MS Sans Serif"), scaled(11), false));
    QPalette palette = this->palette();
    // The background takes the button face colour, and WindowText becomes blue, which propagates
    // to the child labels that are not recoloured.
    palette.setColor(QPalette::Window, palette.color(QPalette::Button));
    palette.setColor(QPalette::WindowText, blue);
    setPalette(palette);
}

void TfrmAbout::showEvent(QShowEvent* event)
{
    // A spontaneous show comes from the window system, such as a restore, so controls are built
    // and the box recentred only on a show the program requested.
    if (!event->spontaneous()) {
        FormShow();
        // Centred on the screen rather than over the opener. The show event comes before
        // the window is mapped, so it appears in its place.
        const QScreen* where = parentWidget() ? parentWidget()->screen() : screen();
        QRect outer(QPoint(0, 0), frameGeometry().size());
        outer.moveCenter(where->availableGeometry().center());
        move(outer.topLeft());
    }
    QDialog::showEvent(event);
}

void TfrmAbout::keyPressEvent(QKeyEvent* event)
{
    // Esc presses OK, so the box closes with OK rather than Cancel.
    if (m_btnOK && event->matches(QKeySequence::Cancel)) {
        m_btnOK->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TfrmAbout::FormShow()
{
    if (m_btnOK)
        return; // built on the first show; the opener makes a new box each time

    // Taken from the application palette, not the dialog's, which is blue; the version line and
    // the heading use the system text colour.
    const QColor windowText = QApplication::palette().color(QPalette::WindowText);
    const QString sansSerif = QStringLiteral("MS Sans Serif");
    const QFont titleFont = pixelFont(QStringLiteral("Tahoma"), scaled(27), true);
    const QFont linkFont = pixelFont(sansSerif, scaled(11), false);

    auto* MainPanel = new QFrame(this);
    MainPanel->setObjectName(QStringLiteral("MainPanel"));
    MainPanel->setFrameShape(QFrame::NoFrame);
    // Covers the whole fixed-size dialog.
    MainPanel->setGeometry(rect());

    auto* pnlImage = new QFrame(MainPanel);
    pnlImage->setObjectName(QStringLiteral("pnlImage"));
    pnlImage->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    pnlImage->setGeometry(scaled(6), scaled(10), scaled(139), scaled(251));

    // Labels size themselves to their text from their top-left corner.
    const auto place = [&](QLabel* label, const char* name, int left, int top) {
        label->setObjectName(QString::fromLatin1(name));
        label->setTextFormat(Qt::PlainText);
        label->move(scaled(left), scaled(top));
        label->adjustSize();
    };
    const auto styled = [&](QLabel* label, const QFont& font, const QColor& colour) {
        label->setFont(font);
        setTextColour(label, colour);
        return label;
    };
    const auto bevel = [&](const char* name, int left, int top, int width, int height) {
        auto* line = new QFrame(MainPanel);
        line->setObjectName(QString::fromLatin1(name));
        line->setFrameStyle(QFrame::HLine | QFrame::Sunken);
        line->setGeometry(scaled(left), scaled(top), scaled(width), scaled(height));
    };
    const auto hotLink = [&](const char* name, int left, int top, const QString& text) {
        auto* link = styled(new HotLink(text, MainPanel), linkFont, blue);
        link->setCursor(Qt::PointingHandCursor);
        place(link, name, left, top);
    };

    // Label1 in the shadow colour, Label2 over it 2 pixels up and left: the title with its
    // shadow.
    const QString lumoMail = QStringLiteral("Lumo MAIL");
    // The shadow label fills its background and is created first; Label2, a later sibling, is
    // stacked above it, so the blue title is drawn over the shadow.
    auto* Label1 = styled(new QLabel(lumoMail, MainPanel), titleFont,
                          QApplication::palette().color(QPalette::Dark));
    Label1->setAutoFillBackground(true);
    place(Label1, "Label1", 162, 5);
    place(styled(new QLabel(lumoMail, MainPanel), titleFont, blue), "Label2", 160, 3);

    // The version bytes are decoded from Windows-1250; an empty FShownVersion leaves just the
    // prefix.
    place(styled(new QLabel(QStringLiteral("Verze: ") + Platform::fromWindows1250(FShownVersion),
                            MainPanel),
                 pixelFont(sansSerif, scaled(11), true), windowText),
          "lblVersion", 162, 37);
    QFont bold = font();
    bold.setBold(true);
    place(
        styled(new QLabel(QStringLiteral("Projekt TERAMIS na Webu:"), MainPanel), bold, windowText),
        "lblVisitJedi", 161, 67);

    // Links get the pointing cursor and hover underline, but nothing handles a click.
    hotLink("JvHotLink1", 181, 85, QString::fromUtf8(BuildConfig::WebAddress));
    bevel("Bevel1", 160, 114, 265, 4);
    hotLink("JvHotLink4", 185, 135,
            QStringLiteral("E-mail: ") + QString::fromUtf8(BuildConfig::Email));
    hotLink("lblNews", 183, 171,
            QStringLiteral("Telefon: ") + QString::fromUtf8(BuildConfig::Phone));
    bevel("Bevel3", 160, 226, 265, 4);

    // osText and memoryText supply fallback text when the system cannot report a value, so these
    // labels always have content.
    place(new QLabel(About::osText(About::queryOsVersion()), MainPanel), "lblWindowsVersion", 168,
          232);
    place(new QLabel(QStringLiteral("Dostupná paměť Windows:"), MainPanel), "Label4", 168, 248);

    auto* lblMemory = new QLabel(About::memoryText(About::queryTotalPhysicalMemory()), MainPanel);
    lblMemory->setObjectName(QStringLiteral("lblMemory"));
    lblMemory->setTextFormat(Qt::PlainText);
    lblMemory->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Fixed width and right alignment rather than adjustSize, so the number ends at the same right
    // edge whatever its length.
    lblMemory->setGeometry(scaled(320), scaled(248), scaled(104), scaled(13));

    bevel("Bevel2", 6, 266, 419, 6);

    m_btnOK = new QPushButton(QStringLiteral("OK"), MainPanel);
    m_btnOK->setObjectName(QStringLiteral("btnOK"));
    m_btnOK->setGeometry(scaled(338), scaled(280), scaled(88), scaled(25));
    connect(m_btnOK, &QPushButton::clicked, this, &TfrmAbout::btnOKClick);

    // The window is already visible: what is added to it now must be shown by hand.
    MainPanel->show();
    // Keyboard focus starts on OK.
    m_btnOK->setFocus();
}

void TfrmAbout::btnOKClick()
{
    accept();
}

// Converts a length designed at 96 DPI to this widget's logical DPI; every position, size and font
// pixel size in the box passes through it.
int TfrmAbout::scaled(int pixelsAt96Dpi) const
{
    return Platform::designedPixels(pixelsAt96Dpi, Platform::StandardDpi, logicalDpiX());
}
