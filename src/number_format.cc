#include "number_format.h"

std::string format_fixed(double, int) { return {}; }
int64_t round_half_away(double) { return 0; }
