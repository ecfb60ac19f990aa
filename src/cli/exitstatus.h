// The one mapping from what went wrong to lumomail-cli's exit status.
#pragma once

#include "cli.h"
#include "mailerror.h"
#include "runfailure.h"

namespace Cli {

[[nodiscard]] Status exitStatus(Mail::MailErrorKind kind);
[[nodiscard]] Status exitStatus(const App::RunFailure& failure);

} // namespace Cli
