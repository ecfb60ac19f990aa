// The one mapping from what went wrong to lumomail-cli's exit status.
#pragma once

#include "cli/cli.h"
#include "mail/mailerror.h"
#include "runs/runfailure.h"

namespace Cli {

[[nodiscard]] Status exitStatus(Mail::MailErrorKind kind);
[[nodiscard]] Status exitStatus(const Runs::RunFailure& failure);

} // namespace Cli
