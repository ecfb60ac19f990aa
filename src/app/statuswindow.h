// TLumoStatus: the progress window "Průběh odesílání". No logic of its own: the runs and the
// mail object write into its two labels.
#pragma once

#include <QDialog>
#include <QLabel>
#include <functional>

class QPushButton;
class QTimer;

class TLumoStatus : public QDialog {
    Q_OBJECT

public:
    // `halt` ends the program at once ("Ukončit program"). Created hidden.
    TLumoStatus(QWidget* mainWindow, std::function<void()> halt);

    // Writing a label never shows the window; the timer repaints it within a second.
    void setStatus(const QString& text);
    void setError(const QString& text);
    // For the writers that must be seen before they go on working.
    void repaintNow();
    // Shows the window centred over the main window, on top and active.
    void showCentred();

    QLabel* lblStatus;
    QLabel* lblError;
    QPushButton* btnHalt;
    QPushButton* Button1;
    QTimer* Timer1;

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Button1Click();
    void btnHaltClick();
    void Timer1Timer();
    void FormDeactivate();
    void FormResize();

    void placeButtons();
    [[nodiscard]] int scaled(int pixelsAt96Dpi) const;

    QWidget* m_mainWindow;
    std::function<void()> m_halt;
};
