// A hint for large buffers: asks the system to back them with huge pages. A
// buffer of megabytes that is filled once then takes a few page faults and
// TLB entries instead of thousands. Nothing observable changes, and where the
// system has no huge pages the hint is dropped.
#pragma once

#include <cstddef>

namespace vorn {

// Covers the whole huge pages that lie within [start, start + size).
void advise_huge_pages(void* start, size_t size);

}  // namespace vorn
