#include "output.h"

#include "console.h"

namespace vorn {

bool print(std::string_view text) { return write_stream(1, text) == 0; }
bool print_error(std::string_view text) { return write_stream(2, text) == 0; }

}  // namespace vorn
