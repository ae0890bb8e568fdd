// The double-quoted form in which a text or a path is shown inside messages,
// with everything that would not show plainly escaped.
#pragma once

#include <string>
#include <string_view>

namespace vorn {

// `text` between double quotes. Within, NUL, tab, carriage return and newline
// become \0, \t, \r and \n; a backslash and a double quote (and a single
// quote when `escape_single_quote`) get a backslash before them; characters
// that are not printable and combining characters become \u{hex} (lower
// case, no leading zeros); each byte that is not part of valid UTF-8 becomes
// \xHH (upper case).
std::string quote_text(std::string_view text, bool escape_single_quote);

}  // namespace vorn
