// The outcome of one game, seen from the first player named: gt, the first
// player wins; lt, the second; eq, a tie. The command line reads it, the
// rating pool records it.
#pragma once

namespace vorn {

enum class VsResult { gt, lt, eq };

}  // namespace vorn
