// Why a run did not complete, kept for whoever started it: the window shows the run log,
// lumomail-cli turns the kind into its exit status (cli/exitstatus.h).
#pragma once

#include "mail/mailerror.h"

#include <QByteArray>
#include <stdexcept>

namespace Runs {

struct RunFailure {
    enum class Kind {
        Mail,          // the mail transport failed; `mailKind` says how
        Configuration, // a setting the run needs names nothing usable
        FileWrite,     // a file of the program's own (memo.txt) could not be written
        Busy,          // another run (in this or another process) is in progress
        Unexpected,    // anything else: a fault of the program
    };
    Kind kind = Kind::Unexpected;
    Mail::MailErrorKind mailKind = Mail::MailErrorKind::Network; // only for Kind::Mail
    QByteArray text;   // the fixed text the run log and the error label got
    QByteArray reason; // the reason line after it; empty when there is none
};

// A setting that the run cannot work with; the run log already says which and why.
class SettingsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A file of the program's own that could not be written; what() names it and the reason.
class FileWriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace Runs
