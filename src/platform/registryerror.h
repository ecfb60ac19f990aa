#pragma once

#include <stdexcept>
#include <string>

namespace Platform {

// A registry operation that failed. what() starts with the fixed text of the failure
// ("Invalid data type for 'Jmeno'", "Failed to set data for 'Adr'"), followed by ": " and
// the reason where one is known.
class RegistryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace Platform
