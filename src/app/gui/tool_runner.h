#pragma once
// Starts a separate program and waits until it has ended.

#include <string>
#include <vector>

namespace korvex {

// Starts `program` with `arguments` (each passed as it is, no shell in between) in `folder`
// and returns when it has ended; false when it could not be started. Events are processed
// meanwhile, user input aside, so the desktop does not take the program for hung.
bool RunToolAndWait(const std::string& program, const std::vector<std::string>& arguments,
                    const std::string& folder);

}  // namespace korvex
