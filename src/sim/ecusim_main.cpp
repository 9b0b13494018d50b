// korvex-ecusim: one virtual ECU on a pseudo-terminal (Linux) or a serial port, for trying the
// program (or another tester) on a serial port without a motorcycle.

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#ifdef __linux__
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "sim/pty_server.h"
#endif
#include "base/hex.h"
#include "base/standard_streams.h"
#include "sim/kwp_model.h"
#include "sim/replay.h"
#include "sim/serial_server.h"
#include "sim/virtual_ecu.h"

namespace {

using korvex::sim::EcuKnobs;
using korvex::sim::PeerOptions;

// The only link between the signal handler and the serving loop: OnSignal sets it and main hands
// it to server.Run. It is atomic because the handler can interrupt the program at any point, and a
// lock-free atomic is among the few things a handler may write.
std::atomic<bool> stopRequested{false};

// Does nothing beyond the store: printing or allocating here could deadlock on a lock that the
// interrupted code holds. The closing message is left to main, after Run has returned.
void OnSignal(int) {
  stopRequested = true;
}

const char kHelp[] =
    R"(Usage: korvex-ecusim --model "MODEL [VARIANT]" [options]
       korvex-ecusim --replay DEBUGLOG [options]

Serves the virtual ECU of one model on a pseudo-terminal (Linux), or with --port on a serial
port. The first line printed is the path of the terminal (or the port's name): give the
terminal to the tester as its serial port. Every request and answer is then
logged in hex ("->" from the tester, "<-" from the ECU). Ctrl-C stops.

Models: P7 P8 16M 15M 15P 15RC 59M 5AM 5DM 5SM MIU1 MIUG3 7SM, with a variant where the
model has them, e.g. --model "5AM PF3C" or --model 15P --variant PF1C.

The terminal plays the K-line: every byte the tester writes takes its time on the line at the
tester's baud rate (read from the terminal), comes back as its echo, and reaches the ECU as
it would on the wire; a byte at another rate than the ECU's is not understood. The tester
opening and closing the port is seen as well.

Wake-ups of the KWP2000 models:
  - fast initialisation: a break of about 25 ms (see below), or the byte 0x00 sent at 300 to
    400 baud, then StartCommunication. Without either, the first StartCommunication after the
    tester opened the port counts as the wake-up;
  - 5-baud initialisation: the address byte sent at 5 baud (the ECU takes it when its stop bit
    ends, 2 s after the write), or sent with breaks (see below). The ECU answers 0x55 the W1
    time after the stop bit (default 180 ms, --sync-ms), then its key bytes, waits for the
    complement of key byte 2 and answers the complement of the address. MIUG3 and MIU1 send
    0x55 already 120 ms into the stop bit: their own tester takes only what is waiting when
    the stop bit ends (--iso-sync: at W1 like the others).
A pseudo-terminal carries no breaks. Start the tester with the preload library of this
program, and its break calls (TIOCSBRK, TIOCCBRK, TCSBRK, tcsendbreak) on this terminal are
reported to the ECU with their times:
  LD_PRELOAD=%s TESTER ARGS...
A pseudo-terminal also drains at once: a tester that waits for tcdrain instead of the time
a byte takes must pace itself.

The older models: the 1200-baud sync and wake code and the switch to 7812 baud work as on
the line.

With --replay the ECU answers every request with the bytes a real one answered in a
communication debug log of Korvex (the log's model, unless --model names another): the
answers in the log's order, or the first answer the log has to a request that comes out of
order. The wake-ups are the model's own. It tells how many exchanges it loaded, names every
line it could not read, and at the end lists the requests the log had no answer to.

Options:
  --model "MODEL [VARIANT]"   the ECU to serve (required without --replay)
  --replay DEBUGLOG           answer from this debug log
  --variant VARIANT           the variant, if not given with --model
  --slow-init                 for a tester whose 5-baud address cannot be seen at all: take
                              it as sent right after the port opened (the default for 5DM
                              and 7SM, whose testers always wake them so; anything seen of
                              a real address or a StartCommunication cancels the guess)
  --fast-init                 no such guess
  --port NAME                 serve on this serial port instead (the only way on Windows),
                              for a tester on a port joined to it: a null-modem pair
                              (com0com, two joined pseudo-terminals), the tester's bytes
                              sent back as its cable would. Neither the tester's opening
                              of its port nor its breaks can be seen there: the ECU is as
                              after an opening when this starts, and a StartCommunication
                              wakes it
  --k-line                    with --port: its cable is on the tester's K-line, both cables
                              echo; the ECU's own echo is dropped
  --ignore-tester-speed       take every byte from the tester as sent at the ECU's rate,
                              whatever rate the terminal is set to: for a tester whose rate
                              never reaches the terminal, such as a Windows program under
                              wine on a COM port linked to it (wine sets 38400 for any
                              rate); bytes then take their time at the ECU's rate
  --sync-ms MS                W1, from the end of the address's stop bit to 0x55
  --iso-sync / --early-sync   0x55 at W1, or 120 ms into the stop bit, for every model
  --no-p3min                  answer requests that come sooner than P3min after an answer
                              (55 ms unless AccessTimingParameters agreed another)
  --delay MS                  time until an answer starts (default 25 ms, older models 3 ms)
  --silent                    answer nothing
  --silent-after N            answer N requests after the wake-up, then nothing
  --garbage N                 N bytes of junk before every answer
  --wrong-checksum            KWP2000 answers with a checksum off by one
  --negative SID              refuse the KWP2000 service SID (hex) with code 22
  --negative-code CODE        ...with this response code (hex) instead
  --pending SID N             answer the KWP2000 service SID (hex) only after N "response
                              pending" answers (7F SID 78), each the answer time apart
  --three-key-bytes           wake-up with three key bytes instead of two
  --no-address-complement     the 5-baud wake-up ends without the complement of the address
  --id-length N               identification answer of N data bytes (older models:
                              identification addresses answered)
  --job-fails                 older models: jobs end with 0xEE
  --control-chars             the identification starts with terminal control characters
  --help                      this text
)";

#ifdef __linux__
// The preload library lies beside this program in the build folder; an installed one finds it
// in the package's library folder (KORVEX_ECUSIM_INSTALLED_LIBDIR, relative to this one's).
std::string PreloadLibraryPath() {
  constexpr const char* kName = "libkorvex-ecusim-breaks.so";
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  std::string dir = n > 0 ? std::string(self, static_cast<size_t>(n)) : std::string("./x");
  dir = dir.substr(0, dir.rfind('/') + 1);
#ifdef KORVEX_ECUSIM_INSTALLED_LIBDIR
  if (access((dir + kName).c_str(), F_OK) != 0) {
    return dir + KORVEX_ECUSIM_INSTALLED_LIBDIR + "/" + kName;
  }
#endif
  return dir + kName;
}
#else
std::string PreloadLibraryPath() {
  return "(the preload library: Linux only)";
}
#endif

// Accepts a text only if strtol consumes it to the end: "25" gives 25, while "25ms" and an empty
// text return false and leave `out` as it was. In base 16 both "1A" and "0x1A" give 26.
bool Number(const char* text, int base, int& out) {
  char* end = nullptr;
  long v = std::strtol(text, &end, base);
  // For an empty text strtol stops at the NUL just as it does after a full match, so *end alone
  // would let it through as 0.
  if (!text[0] || *end) return false;
  out = static_cast<int>(v);
  return true;
}

struct Arguments {
  std::string model;
  std::string variant;
  int slowInit = -1;  // -1: the model's own choice
  bool ignoreTesterSpeed = false;
  std::string port;  // empty: a pseudo-terminal
  bool kLine = false;
  std::string replay;  // a debug log to answer from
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
      std::printf(kHelp, PreloadLibraryPath().c_str());
      std::exit(0);
    } else if (arg == "--model" && value(v)) {
      std::string text = v;
      size_t blank = text.find(' ');
      a.model = text.substr(0, blank);
      if (blank != std::string::npos) a.variant = text.substr(blank + 1);
    } else if (arg == "--replay" && value(v)) {
      a.replay = v;
    } else if (arg == "--variant" && value(v)) {
      a.variant = v;
    } else if (arg == "--slow-init") {
      a.slowInit = 1;
    } else if (arg == "--fast-init") {
      a.slowInit = 0;
    } else if (arg == "--port" && value(v)) {
      a.port = v;
    } else if (arg == "--k-line") {
      a.kLine = true;
    } else if (arg == "--ignore-tester-speed") {
      a.ignoreTesterSpeed = true;
    } else if (arg == "--sync-ms" && value(v)) {
      ok = Number(v, 10, a.knobs.syncDelayMs);
    } else if (arg == "--iso-sync") {
      a.knobs.syncMoment = korvex::sim::SyncMoment::AfterStopBit;
    } else if (arg == "--early-sync") {
      a.knobs.syncMoment = korvex::sim::SyncMoment::InStopBit;
    } else if (arg == "--no-p3min") {
      a.knobs.checkP3Min = false;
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
    } else if (arg == "--negative-code" && value(v)) {
      int code = 0;
      ok = Number(v, 16, code) && code >= 0 && code <= 0xFF;
      a.knobs.negativeCode = static_cast<uint8_t>(code);
    } else if (arg == "--pending" && value(v)) {
      ok = Number(v, 16, a.knobs.pendingService) && value(v) &&
           Number(v, 10, a.knobs.pendingRepeats);
    } else if (arg == "--no-address-complement") {
      a.knobs.noAddressComplement = true;
    } else if (arg == "--three-key-bytes") {
      a.knobs.threeKeyBytes = true;
    } else if (arg == "--id-length" && value(v)) {
      ok = Number(v, 10, a.knobs.identificationLength);
    } else if (arg == "--job-fails") {
      a.knobs.legacyJobFails = true;
    } else if (arg == "--control-chars") {
      a.knobs.controlCharsInIdentification = true;
    } else {
      ok = false;
    }
    if (!ok) {
      std::fprintf(stderr, "korvex-ecusim: cannot use '%s' (see --help)\n", arg.c_str());
      return false;
    }
  }
  if (a.model.empty() && a.replay.empty()) {
    std::fprintf(stderr, "korvex-ecusim: --model is required (see --help)\n");
    return false;
  }
  return true;
}

// The debug log of --replay; nullptr (told why) when nothing of it can be served. Takes the
// log's model unless --model named one.
std::shared_ptr<korvex::sim::Replay> LoadReplay(Arguments& a) {
  std::ifstream in(a.replay, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "korvex-ecusim: cannot read '%s'\n", a.replay.c_str());
    return nullptr;
  }
  korvex::sim::ReplayLog log = korvex::sim::ReadReplayLog(in);
  for (const korvex::sim::ReplayProblem& problem : log.problems) {
    std::fprintf(stderr, "korvex-ecusim: %s line %d: %s\n", a.replay.c_str(), problem.line,
                 problem.what.c_str());
  }
  const int untold = log.problemLines - static_cast<int>(log.problems.size());
  if (untold > 0) std::fprintf(stderr, "korvex-ecusim: ... and %d more such lines\n", untold);
  if (log.exchanges.empty()) {
    std::fprintf(stderr, "korvex-ecusim: '%s' holds no exchange to serve\n", a.replay.c_str());
    return nullptr;
  }
  if (a.model.empty()) {
    a.model = log.modelCode;
  } else if (a.model != log.modelCode) {
    std::fprintf(stderr, "korvex-ecusim: the log was written for %s; it is served as %s\n",
                 log.modelCode.c_str(), a.model.c_str());
  }
  std::fprintf(stderr, "Replay of %s: %zu exchanges of %s loaded\n", a.replay.c_str(),
               log.exchanges.size(), log.modelCode.c_str());
  return std::make_shared<korvex::sim::Replay>(std::move(log));
}

void TellUnanswered(const korvex::sim::Replay& replay) {
  const auto unanswered = replay.Unanswered();
  if (unanswered.empty()) return;
  std::fprintf(stderr, "Requests the log had no answer to:\n");
  for (const std::vector<uint8_t>& request : unanswered) {
    std::fprintf(stderr, "  %s\n", korvex::HexBytes(request.data(), request.size()).c_str());
  }
}

// The port first, alone on its line; then every request and answer.
void Announce(const Arguments& args, korvex::sim::VirtualEcu& ecu, const std::string& where) {
  auto start = std::chrono::steady_clock::now();
  ecu.SetTrace([start](const std::string& line) {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now() - start)
                  .count();
    std::printf("%8lld %s\n", static_cast<long long>(ms), line.c_str());
    std::fflush(stdout);
  });
  std::printf("%s\n", where.c_str());
  std::fflush(stdout);
  std::fprintf(stderr, "IAW %s %s on %s; Ctrl-C stops.\n", args.model.c_str(), args.variant.c_str(),
               where.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything else is opened: the terminal's master must never take one of their numbers,
  // or the trace would go out to the tester as the ECU's bytes.
  if (!korvex::OpenClosedStandardStreams()) return 1;
  Arguments args;
  if (!Parse(argc, argv, args)) return 2;
  std::shared_ptr<korvex::sim::Replay> replay;
  if (!args.replay.empty() && !(replay = LoadReplay(args))) return 2;
  auto ecu = korvex::sim::MakeVirtualEcu(args.model, args.variant);
  if (!ecu) {
    std::fprintf(stderr, "korvex-ecusim: unknown model '%s'\n", args.model.c_str());
    return 2;
  }
  ecu->SetKnobs(args.knobs);
  ecu->SetReplay(replay);
  const bool alwaysFiveBaud = ecu->kwp() && ecu->kwp()->fiveBaudOnly;
  PeerOptions options{
      .breaksVisible = false,
      .fiveBaudOnOpen = args.slowInit == 1 || (args.slowInit < 0 && alwaysFiveBaud)};

#ifdef __linux__
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
#else
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
#endif

  std::string error;
  if (!args.port.empty()) {
    korvex::sim::SerialServer server(
        ecu, options,
        args.kLine ? korvex::sim::SerialLine::KLine : korvex::sim::SerialLine::NullModem);
    if (!server.Start(args.port, error)) {
      std::fprintf(stderr, "korvex-ecusim: %s\n", error.c_str());
      return 1;
    }
    Announce(args, *ecu, args.port);
    if (!server.Run(stopRequested, error)) {
      std::fprintf(stderr, "korvex-ecusim: %s\n", error.c_str());
      return 1;
    }
  } else {
#ifdef __linux__
    korvex::sim::PtyServer server(ecu, options);
    if (args.ignoreTesterSpeed) server.IgnoreTesterSpeed();
    if (!server.Start(error)) {
      std::fprintf(stderr, "korvex-ecusim: %s\n", error.c_str());
      return 1;
    }
    Announce(args, *ecu, server.slavePath());
    server.Run(stopRequested);
#else
    std::fprintf(stderr,
                 "korvex-ecusim: no pseudo-terminals here: give a serial port with --port\n");
    return 2;
#endif
  }
  if (replay) TellUnanswered(*replay);
  std::fprintf(stderr, "stopped\n");
  return 0;
}
