#pragma once
// A full disk for the length of a test: no file this process writes may grow beyond a limit.

#ifdef _WIN32

namespace korvex::testing {

// Windows has no such limit; a test checks kAvailable and skips with kWhyNot.
class FileSizeLimit {
 public:
  static constexpr bool kAvailable = false;
  static constexpr const char* kWhyNot =
      "Windows has no per-process file size limit (RLIMIT_FSIZE) to play a full disk";
  explicit FileSizeLimit(long) {}
};

}  // namespace korvex::testing

#else
#include <sys/resource.h>

#include <csignal>

namespace korvex::testing {

// While it lives, writes past `bytes` into any file fail (EFBIG) instead of raising SIGXFSZ.
class FileSizeLimit {
 public:
  static constexpr bool kAvailable = true;
  static constexpr const char* kWhyNot = "";
  explicit FileSizeLimit(long bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    previous_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    limit.rlim_cur = static_cast<rlim_t>(bytes);
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previous_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_{};
  void (*previous_)(int) = SIG_DFL;
};

}  // namespace korvex::testing
#endif
