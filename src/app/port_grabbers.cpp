#include "app/port_grabbers.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "base/language.h"
#include "link/serial_port.h"

namespace korvex {

namespace {

// As the kernel names their processes (comm, at most 15 characters).
constexpr const char* kPortGrabbers[] = {"ModemManager", "brltty"};

std::atomic<bool> warned{false};

bool IsProcessFolder(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  return !name.empty() &&
         std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string ProcessName(const std::filesystem::path& folder) {
  std::ifstream in(folder / "comm");
  std::string name;
  std::getline(in, name);
  return name;
}

}  // namespace

std::vector<std::string> RunningPortGrabbers(const std::string& procFolder) {
  std::set<std::string> running;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(procFolder, ec), end; !ec && it != end;
       it.increment(ec)) {
    // A process may end between the listing and the read: it then has no name.
    if (IsProcessFolder(it->path())) running.insert(ProcessName(it->path()));
  }
  std::vector<std::string> found;
  for (const char* name : kPortGrabbers) {
    if (running.count(name) != 0) found.emplace_back(name);
  }
  return found;
}

std::string PortGrabberWarningOnce(const std::string& portName, const std::string& procFolder) {
  if (portName.empty() || portName == kSimulatorPortName || warned.load()) return "";
  const std::vector<std::string> found = RunningPortGrabbers(procFolder);
  if (found.empty() || warned.exchange(true)) return "";
  std::string names;
  for (const std::string& name : found) names += (names.empty() ? "" : ", ") + name;
  return Text("Thread_11") + "\n" + names;
}

void ResetPortGrabberWarning() {
  warned.store(false);
}

}  // namespace korvex
