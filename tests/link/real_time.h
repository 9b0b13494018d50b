#pragma once
// Whether this process may raise a thread to real-time priority, as the shell raises the link
// thread. Without it a busy machine stretches every busy-waited edge, so the checks of edge
// lengths are left out, and say so.

#include <gtest/gtest.h>

#include <future>
#include <iostream>
#include <string>
#include <thread>

#include "link/link_thread.h"

namespace korvex::test {

// Probed once, on a thread that lives until it was raised.
inline bool RealTimeGranted() {
  static const bool granted = [] {
    std::promise<void> raised;
    std::thread probe([done = raised.get_future()]() mutable { done.wait(); });
    const bool ok = RaiseThreadPriority(probe);
    raised.set_value();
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
