// What the runs need of the desktop window, implemented by TfrLumoMail, by lumomail-cli and
// by tests. Texts are Windows-1250.
#pragma once

#include "mail/mailreporting.h"

#include <QByteArray>
#include <QByteArrayList>

namespace Runs {

// The progress window, message boxes, the notification-area icon and the viewer. The
// progress window's two labels are also the mail object's StatusDisplay.
class RunUi : public Mail::StatusDisplay {
public:
    virtual void showProgressWindow() = 0;
    virtual void hideProgressWindow() = 0;
    // lblStatus alone (showStatus also sets the application's title).
    virtual void setStatusLabel(const QByteArray& text) = 0;
    virtual void repaintProgressWindow() = 0;

    // Modal message boxes.
    virtual void errorBox(const QByteArray& text) = 0;
    virtual void noticeBox(const QByteArray& caption, const QByteArray& text) = 0;
    [[nodiscard]] virtual bool askYesNo(const QByteArray& caption, const QByteArray& text) = 0;

    // The main window: shown, or hidden in the notification area.
    [[nodiscard]] virtual bool mainWindowVisible() const = 0;
    virtual void bringToFront() = 0;
    virtual void setTrayHint(const QByteArray& text) = 0;
    virtual void setTrayPicture(int picture) = 0;

    // The viewer over the import directory, modal. May throw when a file cannot be read.
    virtual void ShowReceivedData() = 0;
};

// The message pane memMail: the received texts, newest on top, kept in memo.txt.
class MessagePane : public Mail::MemoLines {
public:
    [[nodiscard]] virtual QByteArrayList lines() const = 0;
    virtual void setLines(const QByteArrayList& lines) = 0; // a load: no change mark
    virtual void removeLinesFrom(int index) = 0;
    // Set by every change after the last setLines, by the program or by the user.
    [[nodiscard]] virtual bool isModified() const = 0;
};

// The run log Memo1.
class RunLog : public Mail::MemoLines {
public:
    virtual void clear() = 0;
};

} // namespace Runs
