// The application object. Its notify() is the top-level handler that the switch "debug"
// relies on: a failure that leaves an event handler is shown in a message box, as the
// original platform's default handler did, instead of ending the program.
#pragma once

#include <QApplication>

class LumoApplication : public QApplication {
public:
    LumoApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};
