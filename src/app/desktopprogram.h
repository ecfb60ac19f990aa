// The desktop program: the application object, the main window with the platform's
// dependencies, and the event loop. `lumomail` runs it as it is; a test build may adjust
// the window's environment first (its update server, for instance).
#pragma once

#include "app/mainwindow.h"

#include <functional>

int runDesktopProgram(int& argc, char** argv,
                      const std::function<void(TfrLumoMail::Environment&)>& adjust = {});
