/*
 * Runs one loop that carries bytes between a serial port and the ECU's peer. Run hands arriving
 * bytes, apart from the server's own echoes, to peer_; answers come back through Send into
 * toTester_, and WriteDue puts them on the port once they are due. Start has to succeed before
 * Run, which uses port_ without testing it. A port failure sets failed_, which ends the loop and
 * is not reset.
 */
#include "sim/serial_server.h"

#include <algorithm>

#include "base/clock.h"

namespace korvex::sim {

namespace {

constexpr int kQueueSize = 4096;
// More than any echo can take to come back (a byte at 1200 baud is 8 ms).
constexpr size_t kMaxOwnEcho = 1024;

}  // namespace

SerialServer::SerialServer(std::shared_ptr<VirtualEcu> ecu, PeerOptions options, SerialLine line)
    : ecu_(std::move(ecu)), line_(line) {
  options.breaksVisible = false;
  peer_ = MakePeer(ecu_, options);
  peer_->Attach(*this);
}

SerialServer::~SerialServer() {
  if (port_) port_->Close();
}

bool SerialServer::Start(const std::string& port, std::string& error) {
  port_ = CreateSerialPort(port);
  baud_ = peer_->BaudRate();
  if (!port_ || !port_->Open(port, baud_, kQueueSize, kQueueSize)) {
    error = "cannot open " + port + (port_ ? ": " + port_->LastError() : std::string());
    return false;
  }
  peer_->OnPortOpen(Clock::now());
  return true;
}

bool SerialServer::Write(const uint8_t* data, int n) {
  if (n <= 0) return true;
  if (port_->Write(data, n) != n) failed_ = true;
  return !failed_;
}

void SerialServer::Send(const uint8_t* data, int n) {
  const Clock::time_point now = Clock::now();
  for (int i = 0; i < n; ++i) {
    // A byte ends one byte time after the later of now and the previous byte's end. At 8 ms a
    // byte, three bytes on an idle line fall due after 8, 16 and 24 ms; without the max, idle time
    // in the past would make them due at once.
    lineFree_ = std::max(lineFree_, now) + WireByteTime(baud_);
    toTester_.push_back({data[i], lineFree_});
  }
}

void SerialServer::WriteDue(Clock::time_point now) {
  while (!toTester_.empty() && toTester_.front().due <= now) {
    const uint8_t byte = toTester_.front().byte;
    toTester_.pop_front();
    if (!Write(&byte, 1)) return;
    if (line_ == SerialLine::KLine) {
      ownEcho_.push_back(byte);
      if (ownEcho_.size() > kMaxOwnEcho) ownEcho_.pop_front();
    }
  }
}

bool SerialServer::Run(const std::atomic<bool>& stop, std::string& error) {
  uint8_t buffer[256];
  while (!stop && !failed_) {
    const Clock::time_point now = Clock::now();
    if (peer_->BaudRate() != baud_) {
      baud_ = peer_->BaudRate();
      if (!port_->SetBaudRate(baud_)) failed_ = true;
    }
    const int waiting = port_->BytesWaiting();
    const int n = waiting > 0 ? port_->Read(buffer, std::min<int>(waiting, sizeof buffer)) : 0;
    if (waiting < 0 || n < 0) failed_ = true;
    for (int i = 0; i < n; ++i) {
      // Echoes return in the order sent, so only the oldest outstanding byte is compared.
      if (!ownEcho_.empty() && ownEcho_.front() == buffer[i]) {
        ownEcho_.pop_front();
        continue;
      }
      ownEcho_.clear();  // a tester's byte: no echo of ours is still on its way
      // Echoed before the peer sees the byte, so that the tester gets its echo ahead of any
      // answer.
      if (line_ == SerialLine::NullModem) Write(&buffer[i], 1);
      // Read means arrived: the byte began its time on the wire before.
      peer_->OnByteStarted(now - WireByteTime(baud_));
      peer_->OnByte(buffer[i], now);
    }
    peer_->OnTick(now);
    WriteDue(now);
    if (n <= 0) SleepMs(1);
  }
  if (failed_) error = "the port failed: " + port_->LastError();
  return !failed_;
}

}  // namespace korvex::sim
