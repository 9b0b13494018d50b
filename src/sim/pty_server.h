#pragma once
// A virtual ECU on a pseudo-terminal (Linux): a tester opens the slave side as its serial
// port. The server plays the K-line: each byte the tester writes takes its wire time at the
// tester's baud rate (the slave's termios, read on the master), comes back as its echo and
// reaches the ECU when its stop bit ends, understood when both sides use the same rate. The
// ECU's answers go back the same way. Breaks cannot cross a pty: a tester started with the
// preload library reports its break calls on a socket instead. The tester opening and
// closing the slave is seen through inotify.

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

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

  // Takes every byte from the tester as sent at the ECU's rate, whatever rate the terminal is
  // set to: for testers whose rate never reaches it (wine sets 38400 for any rate that is not
  // standard). The terminal is set to B38400 then, which such a tester can read. Before Start.
  void IgnoreTesterSpeed() { ignoreTesterSpeed_ = true; }
  // Creates the pseudo-terminal; false with `error` set when that fails.
  bool Start(std::string& error);
  // The path the tester opens as its port.
  const std::string& slavePath() const { return slavePath_; }
  // Serves until `stop` is set.
  void Run(const std::atomic<bool>& stop);

  void Send(const uint8_t* data, int n) override;

 private:
  struct Timed {
    uint8_t byte;
    int baud;  // the rate it was sent at
    Clock::time_point due;
  };

  bool ListenForBreaks(std::string& error);
  void ReadTester(Clock::time_point now);
  void ReadOpenEvents(Clock::time_point now);
  void ReadBreakReports();
  void DeliverDue(Clock::time_point now);
  // False when the terminal took not all that was due.
  bool WriteDue(Clock::time_point now);
  // When Run must look again.
  Clock::time_point NextDue(Clock::time_point now, bool writeBlocked) const;
  void ToTester(Timed byte);
  int TesterBaud() const;

  std::shared_ptr<VirtualEcu> ecu_;
  std::unique_ptr<KLinePeer> peer_;
  int master_ = -1;
  int slave_ = -1;  // held open so the master never sees a hang-up between testers
  int inotify_ = -1;
  int breaks_ = -1;
  int openers_ = 0;  // the slave's openings other than our own
  int testerBaud_ = 0;
  bool ignoreTesterSpeed_ = false;
  std::string slavePath_;
  std::vector<Timed> toTester_;    // by due time: when the tester's receiver has the byte
  std::vector<Timed> fromTester_;  // by due time: when the byte's stop bit ends
  Clock::time_point lineFree_{};
  Clock::time_point testerLineFree_{};
};

}  // namespace korvex::sim
