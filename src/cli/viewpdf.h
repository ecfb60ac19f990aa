// The PDF printing of `view --pdf`, with Qt's GUI and widgets: the part of lumomail-cli that
// only lumomail-cli-pdf and tests link.
#pragma once

namespace Cli {

// Installs the printing for `view --pdf` (see viewprinting.h).
void installViewPrinting();

} // namespace Cli
