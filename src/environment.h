// The process environment, read in one place.
#pragma once

#include <optional>
#include <string>

namespace vorn {

// The value of the variable `name`, or nullopt when it is not set.
std::optional<std::string> environment_variable(const char* name);

}  // namespace vorn
