// GMime needs one initialisation per process before any use.
#pragma once

namespace Mail {

void ensureGMimeInitialized();

} // namespace Mail
