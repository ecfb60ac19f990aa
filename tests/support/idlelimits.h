// How long the tests' connections may go without a byte before they count as lost. The
// generous limit never runs out on a busy machine; only the cases where a server goes silent
// on purpose take the short one, so that they end soon.
#pragma once

#include <chrono>

namespace TestSupport {

inline constexpr std::chrono::milliseconds generousIdleLimit = std::chrono::seconds(60);
inline constexpr std::chrono::milliseconds silentServerIdleLimit = std::chrono::milliseconds(1500);

} // namespace TestSupport
