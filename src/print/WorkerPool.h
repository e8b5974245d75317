#pragma once
// The process's one pool of worker threads (oneTBB's) and its thread-count rule: the export's
// layers, the supports' loops, orientation, the islands check and hollowing all run on it, so
// jobs that run at the same time split the cores instead of each starting a thread per core.

#include <cstdint>
#include <string>

// Workers the pool runs at most: one per processor the process may run on, fewer when the system
// refuses to start that many threads at once (a process limit on threads); 0 when it refuses
// every one. Decided once, at the first call, before the pool starts any worker.
int32_t PoolWorkers();

// Caps the pool at threads workers (a command's --threads: the whole process keeps to it);
// threads <= 0 leaves one per processor. Only before the pool's first use: later calls change
// nothing.
void LimitPoolWorkers(int32_t threads);

// Why the system refused a worker thread ("Resource temporarily unavailable"); empty when it
// started one per processor.
const std::string& PoolRefusal();

// Worker threads for a job that asks for asked (<= 0: one per worker of the pool); at least one.
int32_t WorkerThreads(int32_t asked);
