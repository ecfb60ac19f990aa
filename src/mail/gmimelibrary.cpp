#include "mail/gmimelibrary.h"

#include <gmime/gmime.h>
#include <mutex>

namespace Mail {

void ensureGMimeInitialized()
{
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

} // namespace Mail
