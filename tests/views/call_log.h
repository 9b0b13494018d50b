#pragma once
// What a view asked of the driver and told the user, in order: "Name(argument)" per call,
// "Message(text)" per message, "Disconnect". Thread-safe: workers write to it too.

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "drivers/registry.h"

namespace korvex::testing {

class CallLog {
 public:
  void Add(const std::string& call) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(call);
  }
  std::vector<std::string> Calls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }
  int Count(const std::string& call) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(std::count(calls_.begin(), calls_.end(), call));
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
};

inline std::string Call(const std::string& name, int argument) {
  return name + "(" + std::to_string(argument) + ")";
}
inline std::string Message(const std::string& text) {
  return "Message(" + text + ")";
}

// An entry whose procedure logs "<name>(argument)" and returns `result`.
inline ActuatorEntry LoggedEntry(CallLog& log, const std::string& name, int kind, int engineOff,
                                 int result = 1) {
  ActuatorEntry entry;
  entry.name = name;
  entry.kind = kind;
  entry.engineOff = engineOff;
  entry.procedure = [&log, name, result](int argument, ActuatorTask&) {
    log.Add(Call(name, argument));
    return result;
  };
  return entry;
}

// The list as a driver's BuildLists leaves it: each entry's index is its position.
inline ActuatorList Numbered(ActuatorList list) {
  for (int i = 0; i < static_cast<int>(list.size()); ++i) list[i].index = i;
  return list;
}

}  // namespace korvex::testing
