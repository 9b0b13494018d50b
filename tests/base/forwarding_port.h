#pragma once
// A port that hands every call to another one; tests and benchmarks override what they watch.
// The other one may be shared with the test, which keeps it to script it and to look at it
// after the connection has made, owned and destroyed this one.

#include <memory>
#include <string>
#include <utility>

#include "link/serial_port.h"

namespace korvex::testing {

class ForwardingPort : public SerialPort {
 public:
  explicit ForwardingPort(std::shared_ptr<SerialPort> port) : port_(std::move(port)) {}

  bool Open(const std::string& name, int baud, int inQueue, int outQueue) override {
    return port_->Open(name, baud, inQueue, outQueue);
  }
  bool IsOpen() const override { return port_->IsOpen(); }
  bool SetBaudRate(int baud) override { return port_->SetBaudRate(baud); }
  int BytesWaiting() override { return port_->BytesWaiting(); }
  int Read(uint8_t* data, int n) override { return port_->Read(data, n); }
  int Write(const uint8_t* data, int n) override { return port_->Write(data, n); }
  int OutputPending() override { return port_->OutputPending(); }
  bool SetBreak(bool on) override { return port_->SetBreak(on); }
  int WaitForInput(int count, int gapMs, int64_t deadlineMs) override {
    return port_->WaitForInput(count, gapMs, deadlineMs);
  }
  int WaitForOutputSent(int64_t deadlineMs) override {
    return port_->WaitForOutputSent(deadlineMs);
  }
  void Interrupt() override { port_->Interrupt(); }
  void ClearInterrupt() override { port_->ClearInterrupt(); }
  void Close() override { port_->Close(); }
  std::string LastError() const override { return port_->LastError(); }
  PortFailure LastFailure() const override { return port_->LastFailure(); }

 private:
  std::shared_ptr<SerialPort> port_;
};

}  // namespace korvex::testing
