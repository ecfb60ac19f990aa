// Helpers of the window tests: controls by object name, typing any character.
#pragma once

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
