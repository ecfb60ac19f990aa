#include "cli/exitstatus.h"

namespace Cli {

Status exitStatus(Mail::MailErrorKind kind)
{
    using Mail::MailErrorKind;
    switch (kind) {
    case MailErrorKind::Unreachable:
    case MailErrorKind::Network:
    case MailErrorKind::Protocol:
    case MailErrorKind::Refused:
        // The server cannot be reached, or cannot be used as it answers: trying again
        // unchanged is unlikely to help before someone looks at it.
        return Unavailable;
    case MailErrorKind::Timeout:
    case MailErrorKind::RefusedTemporarily:
        return TemporaryFailure;
    case MailErrorKind::Certificate:
    case MailErrorKind::LoginRefused:
        return NoPermission;
    case MailErrorKind::FileUnreadable:
        return DataError;
    case MailErrorKind::FileUnwritable:
        return IoError;
    }
    return Software;
}

Status exitStatus(const Runs::RunFailure& failure)
{
    switch (failure.kind) {
    case Runs::RunFailure::Kind::Mail:
        return exitStatus(failure.mailKind);
    case Runs::RunFailure::Kind::Configuration:
        return Configuration;
    case Runs::RunFailure::Kind::FileWrite:
        return IoError;
    case Runs::RunFailure::Kind::Busy:
        return TemporaryFailure;
    case Runs::RunFailure::Kind::Unexpected:
        break;
    }
    return Software;
}

} // namespace Cli
