#pragma once
// Child processes started by bare program name, found through the system's search for
// executables. The arguments reach the program exactly as given: no shell is involved and
// nothing in them is interpreted. A child gets its standard input and outputs and no other
// descriptor or handle of this process.

#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace vn::platform {

struct ProcessOutput {
  std::optional<int> exit_code;  // empty when the program was ended by a signal
  std::string out;               // every byte written to standard output
  std::string err;               // every byte written to standard error
};

// Runs `program` with exactly `args`, an empty standard input and both outputs captured, and
// waits until it has exited and closed its outputs. Fails only when the program cannot be
// started: "program not found" when the search finds no such program, otherwise the system's
// error text.
base::Result<ProcessOutput> run_captured(const std::string& program,
                                         const std::vector<std::string>& args);

// Starts `program` with exactly `args` and the standard handles of this process, and returns
// without waiting for it. Fails as run_captured does.
base::Result<void> start_detached(const std::string& program, const std::vector<std::string>& args);

}  // namespace vn::platform
