#pragma once
// Whether this process may raise a thread to real-time priority, as the shell raises the link
// thread. Without it a busy machine stretches every busy-waited edge, so the checks of edge
// lengths are left out, and say so.

#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <thread>

#include "link/link_connection.h"

namespace korvex::test {

// Probed once, on a thread that lives until it was raised.
inline bool RealTimeGranted() {
  static const bool granted = [] {
    bool ok = false;
    std::thread probe([&ok] { ok = RaiseThisThreadPriority(); });
    probe.join();
    return ok;
  }();
  return granted;
}

// Says which check was left out, in the test's output and its XML properties.
inline void NoteUncheckedTiming(const std::string& what) {
  ::testing::Test::RecordProperty("unchecked_timing", what);
  std::cout << "[   NOTE   ] no real-time priority, not checked: " << what << std::endl;
}

}  // namespace korvex::test
