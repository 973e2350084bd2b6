#pragma once
// The cores this process may run on, and independent jobs spread over
// threads: the tools size their threads by the cores they are given
// (taskset, a container's limit), not by all the machine has.
#include <cstddef>
#include <functional>

// At least 1.
int usableCores();

// job(0) .. job(count - 1), each once, on up to `threads` threads (the
// calling thread one of them); returns when all are done. The jobs must not
// depend on each other's order.
void runEach(size_t count, int threads, const std::function<void(size_t)>& job);
