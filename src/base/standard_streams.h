#pragma once

namespace korvex {

// Before anything else is opened: /dev/null onto each of standard input, output and error that
// is closed, so that no file or port opened later takes its number and receives what is meant
// for the terminal. False when that could not be done; always true on Windows.
bool OpenClosedStandardStreams();

}  // namespace korvex
