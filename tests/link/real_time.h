#pragma once
// Whether this process may raise a thread to real-time priority, as the shell raises the link
// thread. Without it a busy machine stretches every busy-waited edge, so the checks of edge
// lengths are left out, and say so. Under wine a raised Windows priority is only a nice value:
// no real time either.

#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <thread>

#include "link/link_connection.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif

namespace korvex::test {

inline bool UnderWine() {
#ifdef _WIN32
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
  return false;
#endif
}

// Whether a link whose priority is `raised` keeps its edges exact on a busy machine.
inline bool EdgesExact(bool raised) {
  return raised && !UnderWine();
}

// Probed once, on a thread that lives until it was raised.
inline bool RealTimeGranted() {
  static const bool granted = [] {
    bool ok = false;
    std::thread probe([&ok] { ok = RaiseThisThreadPriority(); });
    probe.join();
    return EdgesExact(ok);
  }();
  return granted;
}

// Says which check was left out, in the test's output and its XML properties.
inline void NoteUncheckedTiming(const std::string& what) {
  ::testing::Test::RecordProperty("unchecked_timing", what);
  std::cout << "[   NOTE   ] no real-time priority, not checked: " << what << std::endl;
}

}  // namespace korvex::test
