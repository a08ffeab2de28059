// How many processors this process may run on, for sizing worker pools.
#pragma once

namespace bv_base::processors {

// The processors in the calling thread's affinity mask (what `taskset` or a cgroup's cpuset
// leaves the process), else the machine's online processor count when the mask cannot be
// read; 0 when neither is known.
unsigned available() noexcept;

}  // namespace bv_base::processors
