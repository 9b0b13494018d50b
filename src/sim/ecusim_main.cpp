// korvex-ecusim: one virtual ECU on a pseudo-terminal, for trying the program (or another
// tester) on a serial port without a motorcycle.

#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sim/pty_server.h"
#include "sim/virtual_ecu.h"

namespace {

using korvex::sim::EcuKnobs;
using korvex::sim::PeerOptions;

std::atomic<bool> stopRequested{false};

void OnSignal(int) {
  stopRequested = true;
}

const char kHelp[] =
    R"(Usage: korvex-ecusim --model "MODEL [VARIANT]" [options]

Serves the virtual ECU of one model on a pseudo-terminal. The first line printed is the path
of the terminal: give it to the tester as its serial port. Every request and answer is then
logged in hex ("->" from the tester, "<-" from the ECU). Ctrl-C stops.

Models: P7 P8 16M 15M 15P 15RC 59M 5AM 5DM 5SM MIU1 MIUG3 7SM, with a variant where the
model has them, e.g. --model "5AM PF3C" or --model 15P --variant PF1C.

A pseudo-terminal carries no breaks, so the wake-ups are followed as far as it allows:
  - fast initialisation: the first StartCommunication frame after the tester opened the port
    counts as the wake-up (the 25 ms pulse itself cannot be seen);
  - 5-baud initialisation: two seconds after the tester opened the port (the time of the
    address byte) the ECU sends 0x55 and its key bytes, then waits for the complement of the
    second key byte and answers the complement of the address. This is the default for 5DM
    and 7SM, whose testers always wake them so; --slow-init selects it for the other KWP2000
    models, --fast-init turns it off;
  - the older models: the tester's baud rate is visible (the slave's speed, read on the
    master), so the 1200-baud sync and wake code and the switch to 7812 baud work as on the
    line; bytes sent at another rate than the ECU's arrive garbled.
The tester opening and closing the port is seen as well (inotify on the terminal's path).

Options:
  --model "MODEL [VARIANT]"   the ECU to serve (required)
  --variant VARIANT           the variant, if not given with --model
  --slow-init / --fast-init   see above
  --delay MS                  time until an answer starts (default 25 ms, older models 3 ms)
  --silent                    answer nothing
  --silent-after N            answer N requests after the wake-up, then nothing
  --garbage N                 N bytes of junk before every answer
  --wrong-checksum            KWP2000 answers with a checksum off by one
  --negative SID              refuse the KWP2000 service SID (hex) with code 22
  --three-key-bytes           wake-up with three key bytes instead of two
  --id-length N               identification answer of N data bytes (older models:
                              identification addresses answered)
  --job-fails                 older models: jobs end with 0xEE
  --help                      this text
)";

bool Number(const char* text, int base, int& out) {
  char* end = nullptr;
  long v = std::strtol(text, &end, base);
  if (!text[0] || *end) return false;
  out = static_cast<int>(v);
  return true;
}

struct Arguments {
  std::string model;
  std::string variant;
  int slowInit = -1;  // -1: the model's own choice
  EcuKnobs knobs;
};

// False (with a message printed) when the arguments do not make sense.
bool Parse(int argc, char** argv, Arguments& a) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&](const char*& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    const char* v = nullptr;
    bool ok = true;
    if (arg == "--help" || arg == "-h") {
      std::fputs(kHelp, stdout);
      std::exit(0);
    } else if (arg == "--model" && value(v)) {
      std::string text = v;
      size_t blank = text.find(' ');
      a.model = text.substr(0, blank);
      if (blank != std::string::npos) a.variant = text.substr(blank + 1);
    } else if (arg == "--variant" && value(v)) {
      a.variant = v;
    } else if (arg == "--slow-init") {
      a.slowInit = 1;
    } else if (arg == "--fast-init") {
      a.slowInit = 0;
    } else if (arg == "--delay" && value(v)) {
      ok = Number(v, 10, a.knobs.answerDelayMs);
    } else if (arg == "--silent") {
      a.knobs.silent = true;
    } else if (arg == "--silent-after" && value(v)) {
      ok = Number(v, 10, a.knobs.silentAfterRequests);
    } else if (arg == "--garbage" && value(v)) {
      ok = Number(v, 10, a.knobs.garbageBytes);
    } else if (arg == "--wrong-checksum") {
      a.knobs.wrongChecksum = true;
    } else if (arg == "--negative" && value(v)) {
      ok = Number(v, 16, a.knobs.negativeService);
    } else if (arg == "--three-key-bytes") {
      a.knobs.threeKeyBytes = true;
    } else if (arg == "--id-length" && value(v)) {
      ok = Number(v, 10, a.knobs.identificationLength);
    } else if (arg == "--job-fails") {
      a.knobs.legacyJobFails = true;
    } else {
      ok = false;
    }
    if (!ok) {
      std::fprintf(stderr, "korvex-ecusim: cannot use '%s' (see --help)\n", arg.c_str());
      return false;
    }
  }
  if (a.model.empty()) {
    std::fprintf(stderr, "korvex-ecusim: --model is required (see --help)\n");
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Arguments args;
  if (!Parse(argc, argv, args)) return 2;
  auto ecu = korvex::sim::MakeVirtualEcu(args.model, args.variant);
  if (!ecu) {
    std::fprintf(stderr, "korvex-ecusim: unknown model '%s'\n", args.model.c_str());
    return 2;
  }
  ecu->SetKnobs(args.knobs);
  bool alwaysFiveBaud = args.model == "5DM" || args.model == "7SM";
  PeerOptions options{
      .breaksVisible = false,
      .fiveBaudOnOpen = args.slowInit == 1 || (args.slowInit < 0 && alwaysFiveBaud)};

  korvex::sim::PtyServer server(ecu, options);
  std::string error;
  if (!server.Start(error)) {
    std::fprintf(stderr, "korvex-ecusim: %s\n", error.c_str());
    return 1;
  }
  auto start = std::chrono::steady_clock::now();
  ecu->SetTrace([start](const std::string& line) {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now() - start)
                  .count();
    std::printf("%8lld %s\n", static_cast<long long>(ms), line.c_str());
    std::fflush(stdout);
  });

  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);

  std::printf("%s\n", server.slavePath().c_str());
  std::fflush(stdout);
  std::fprintf(stderr, "IAW %s %s on %s; Ctrl-C stops.\n", args.model.c_str(), args.variant.c_str(),
               server.slavePath().c_str());
  server.Run(stopRequested);
  std::fprintf(stderr, "stopped\n");
  return 0;
}
