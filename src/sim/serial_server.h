#pragma once
// A virtual ECU on a real serial port, for a tester on another port joined to it: a null-modem
// pair (com0com on Windows, two joined ptys on Linux) or a second K-line cable on the same
// line. The ECU's bytes leave at the pace of its baud rate, as on the wire, also where the pair
// itself takes no time for them (ptys, com0com). The tester's opening of its port and its
// breaks cannot be seen here, so the ECU is as after an opening when the server starts, and a
// StartCommunication wakes a KWP2000 model by itself.

#include <atomic>
#include <deque>
#include <memory>
#include <string>

#include "link/kline_peer.h"
#include "link/serial_port.h"
#include "sim/virtual_ecu.h"

namespace korvex::sim {

enum class SerialLine : uint8_t {
  NullModem,  // nothing echoes: the server plays the tester's cable and sends its bytes back
  KLine,      // both cables echo: the server drops the echo of its own bytes
};

class SerialServer : public KLineWire {
 public:
  using Clock = KLinePeer::Clock;

  // breaksVisible is taken as false whatever `options` say.
  SerialServer(std::shared_ptr<VirtualEcu> ecu, PeerOptions options, SerialLine line);
  ~SerialServer() override;
  SerialServer(const SerialServer&) = delete;
  SerialServer& operator=(const SerialServer&) = delete;

  // Opens the port at the ECU's rate; false with `error` set when that fails.
  bool Start(const std::string& port, std::string& error);
  // Serves until `stop` is set or the port is lost; false (with `error`) for a lost port.
  bool Run(const std::atomic<bool>& stop, std::string& error);

  void Send(const uint8_t* data, int n) override;

 private:
  bool Write(const uint8_t* data, int n);
  void WriteDue(Clock::time_point now);

  struct Timed {
    uint8_t byte;
    Clock::time_point due;  // when its stop bit ends on the wire
  };

  std::shared_ptr<VirtualEcu> ecu_;
  std::unique_ptr<KLinePeer> peer_;
  std::unique_ptr<SerialPort> port_;
  SerialLine line_;
  int baud_ = 0;
  bool failed_ = false;
  std::deque<uint8_t> ownEcho_;  // bytes sent that come back on a K-line
  std::deque<Timed> toTester_;
  Clock::time_point lineFree_{};
};

}  // namespace korvex::sim
