#pragma once
// A link thread for tests that serves the requests of the real connection (TheLink()) from a
// function instead of a port, as the link thread would: the clients run unchanged.

#include <functional>

#include "link/link_connection.h"

namespace korvex::testing {

class ScriptedLink {
 public:
  using Serve = std::function<LinkAnswer(const LinkRequest& request)>;

  // Resets the connection and starts its link thread with the link up; each request is
  // answered by `serve` at once.
  explicit ScriptedLink(Serve serve);
  // Stops the thread and resets the connection.
  ~ScriptedLink();
  ScriptedLink(const ScriptedLink&) = delete;
  ScriptedLink& operator=(const ScriptedLink&) = delete;
};

}  // namespace korvex::testing
