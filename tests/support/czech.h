// The program's Czech texts as the tests expect them: Windows-1250 bytes, written in the
// tests as UTF-8.
#pragma once

#include "platform/windows1250.h"

#include <QByteArray>

namespace TestSupport {

inline QByteArray czech(const char* utf8)
{
    return Platform::windows1250(utf8);
}

} // namespace TestSupport
