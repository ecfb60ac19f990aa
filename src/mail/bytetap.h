// A GMime filter that passes what flows through a filter stream on unchanged and shows
// each piece to a callback: the way to hash a file while GMime reads it, or to catch what
// GMime writes.
#pragma once

#include "mail/gobjectptr.h"

#include <cstddef>
#include <functional>
#include <gmime/gmime.h>

namespace Mail {

using ByteWatcher = std::function<void(const char* data, std::size_t length)>;

[[nodiscard]] GObjectPtr<GMimeFilter> byteTapFilter(ByteWatcher watcher);

} // namespace Mail
