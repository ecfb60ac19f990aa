// Helpers of the window tests: controls by object name, typing any character.
#pragma once

#include <QCoreApplication>
#include <QObject>
#include <QString>
#include <QTest>
#include <QWidget>
#include <stdexcept>
#include <string>

// The control named `name` under `parent`; a missing one fails the test.
template <typename Control> Control& control(const QWidget& parent, const char* name)
{
    auto* found = parent.findChild<Control*>(QLatin1String(name));
    if (!found)
        throw std::runtime_error(std::string("no control ") + name);
    return *found;
}

// QTest::keyClicks sends Latin-1 only; Czech letters go as key events carrying the text.
inline void typeText(QWidget* widget, const QString& text)
{
    for (const QChar character : text)
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(character),
                            Qt::NoModifier);
}

// Returns once the event loop has delivered what was posted before the call, the window
// system's events included: proof that a step left nothing pending, where a pause would only
// hope so. False when that takes longer than a minute.
[[nodiscard]] inline bool deliverPendingEvents()
{
    QObject marker; // a call still queued for it is dropped with it
    bool delivered = false;
    QMetaObject::invokeMethod(
        &marker, [&delivered] { delivered = true; }, Qt::QueuedConnection);
    return QTest::qWaitFor([&delivered] { return delivered; }, 60'000);
}
