// Work shared out in parts among a few threads: the one way vorn puts more
// than one CPU to a job. The caller cuts the job into parts that can be done
// in any order; the threads take them one at a time, so that a thread that
// starts late (its CPU busy with another program) takes fewer parts instead
// of holding up the rest. Every thread is a worker thread (worker_thread.h).
// The call returns once every part is done: it never waits for a thread to
// start, as a CPU left idle can take milliseconds to wake (4 ms on a virtual
// machine measured here), and one that starts after every part is taken
// takes none and ends by itself.
#pragma once

#include <cstddef>
#include <functional>

namespace vorn {

// How many threads a job of `bytes` bytes pays for when a thread pays for
// itself only with at least `least_bytes` of them: one per `least_bytes`,
// at most one per usable CPU (usable_cpus), and at least one.
size_t threads_for(size_t bytes, size_t least_bytes);

// Runs work(k) for each k below `parts`, on up to `threads` threads, this
// one among them, each thread taking the next part that none has taken.
// Where no more threads can be had, those there are (this one at least) do
// every part. A part that throws (running out of memory, say) ends the job:
// parts not yet begun are left, and the first failure is thrown here once
// the parts begun are done.
void run_in_parts(size_t parts, size_t threads, const std::function<void(size_t)>& work);

}  // namespace vorn
