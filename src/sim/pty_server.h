#pragma once
// A virtual ECU on a pseudo-terminal (Linux): a tester opens the slave side as its serial
// port. The server plays the K-line: it echoes every byte the tester writes, hands it to the
// ECU when both sides use the same baud rate (garbled otherwise), and passes the ECU's answers
// back. Breaks cannot cross a pty; what the server can see instead is the tester's baud rate
// (the slave's termios, read on the master) and the tester opening and closing the slave.

#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <string>

#include "link/kline_peer.h"
#include "sim/virtual_ecu.h"

namespace korvex::sim {

class PtyServer : public KLineWire {
 public:
  using Clock = KLinePeer::Clock;

  PtyServer(std::shared_ptr<VirtualEcu> ecu, PeerOptions options);
  ~PtyServer() override;
  PtyServer(const PtyServer&) = delete;
  PtyServer& operator=(const PtyServer&) = delete;

  // Creates the pseudo-terminal; false with `error` set when that fails.
  bool Start(std::string& error);
  // The path the tester opens as its port.
  const std::string& slavePath() const { return slavePath_; }
  // Serves until `stop` is set.
  void Run(const std::atomic<bool>& stop);

  void Send(const uint8_t* data, int n) override;

 private:
  void ReadTester(Clock::time_point now);
  void ReadOpenEvents(Clock::time_point now);
  void WriteDue(Clock::time_point now);
  bool SameBaud() const;

  std::shared_ptr<VirtualEcu> ecu_;
  std::unique_ptr<KLinePeer> peer_;
  int master_ = -1;
  int slave_ = -1;  // held open so the master never sees a hang-up between testers
  int inotify_ = -1;
  std::string slavePath_;
  struct Timed {
    uint8_t byte;
    Clock::time_point due;
  };
  std::deque<Timed> toTester_;
  Clock::time_point lineFree_{};
};

}  // namespace korvex::sim
