// Where the program keeps its files outside Windows.
#pragma once

#include <QString>

namespace Platform {

// Directory settings end with this separator and file names are appended to them directly.
#ifdef _WIN32
inline constexpr char DirectorySeparator = '\\';
#else
inline constexpr char DirectorySeparator = '/';
#endif

// The program directory (memo.txt, Lumomail.log, version.txt, ca.pem): $LUMOMAIL_HOME if
// set, else $XDG_DATA_HOME/lumomail/. Always ends with "/".
[[nodiscard]] QString programDirectory();

// The desktop program's XDG autostart entry: $XDG_CONFIG_HOME/autostart/lumomail.desktop,
// else ~/.config/autostart/lumomail.desktop.
[[nodiscard]] QString autostartEntryFile();

} // namespace Platform
