#pragma once
// termios2 access on Linux (any baud rate through BOTHER). Kept apart because the kernel's
// termios header cannot share a file with the C library's <termios.h>.

#include <string>

namespace korvex {

// 8N1, receiver on, no modem control, no handshake, raw input and output, reads that return
// at once, at exactly `baud` where the driver allows. The errno text on failure.
bool SetRawMode(int fd, int baud, std::string& error);
// Changes only the speed.
bool SetBaudRateOf(int fd, int baud, std::string& error);
// The output speed the tty reports, or -1.
int BaudRateOf(int fd);
// Drops both queues of the tty.
void FlushQueues(int fd);

}  // namespace korvex
