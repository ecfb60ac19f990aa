// The kinds of message boxes by name, as tests record and print them.
#pragma once

#include "platform/messagebox.h"

#include <QString>

namespace TestSupport {

inline QString kindName(Platform::MessageKind kind)
{
    switch (kind) {
    case Platform::MessageKind::Error:
        return QStringLiteral("error");
    case Platform::MessageKind::Warning:
        return QStringLiteral("warning");
    case Platform::MessageKind::Information:
        return QStringLiteral("information");
    case Platform::MessageKind::Question:
        return QStringLiteral("question");
    }
    return QStringLiteral("unknown kind %1").arg(int(kind));
}

} // namespace TestSupport
