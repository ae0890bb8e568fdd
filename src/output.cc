/*
 * Maps write_all's zero result on the two standard descriptors to true.
 */
#include "output.h"

#include <unistd.h>

#include "fd.h"

namespace vorn {

bool print(std::string_view text) { return write_all(STDOUT_FILENO, text) == 0; }
bool print_error(std::string_view text) { return write_all(STDERR_FILENO, text) == 0; }

}  // namespace vorn
