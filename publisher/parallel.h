// Independent jobs on a few threads, with progress reported from the calling thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace publisher {

// The number of threads to use when the operator gave none: one per core.
unsigned defaultThreads();

// Runs job(i) for i in [0, count) on up to `threads` threads. A job returns false with a
// reason to stop the rest (jobs already running finish); the first reason is returned in
// `error`. While they run, the calling thread shows `done` (bytes the jobs add up) against
// `total` under `label`.
[[nodiscard]] bool runParallel(std::size_t count, unsigned threads,
                               const std::function<bool(std::size_t, std::string&)>& job,
                               const std::string& label, std::uint64_t total,
                               const std::atomic<std::uint64_t>& done, std::string& error);

}  // namespace publisher
