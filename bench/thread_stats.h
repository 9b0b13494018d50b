#pragma once
// How often a named thread of this process has gone to sleep (each sleep ends in a wake-up),
// read from /proc. Linux only; elsewhere nothing is found.

#include <dirent.h>
#include <cstdint>
#include <fstream>
#include <string>

namespace korvex::bench {

// The kernel's id of the thread named `name` (NameThisThread), or -1.
inline long ThreadId(const std::string& name) {
  DIR* dir = opendir("/proc/self/task");
  if (!dir) return -1;
  long found = -1;
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
    std::string threadName;
    if (std::getline(comm, threadName) && threadName == name) {
      found = std::stol(entry->d_name);
      break;
    }
  }
  closedir(dir);
  return found;
}

// The thread's voluntary context switches so far, or -1.
inline int64_t VoluntarySwitches(long tid) {
  if (tid < 0) return -1;
  std::ifstream status("/proc/self/task/" + std::to_string(tid) + "/status");
  std::string line;
  const std::string key = "voluntary_ctxt_switches:";
  while (std::getline(status, line)) {
    if (line.rfind(key, 0) == 0) return std::stoll(line.substr(key.size()));
  }
  return -1;
}

}  // namespace korvex::bench
