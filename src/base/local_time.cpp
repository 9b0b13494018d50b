/*
 * Gets the local calendar time with the platform's reentrant call and formats a time as a
 * zero-padded stamp.
 */
#include "base/local_time.h"

#include <cstdio>

namespace korvex {

std::tm LocalNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &now);
#else
  localtime_r(&now, &local);
#endif
  return local;
}

std::string FileTimeStamp(const std::tm& t) {
  char stamp[80];
  // tm counts years from 1900 and months from 0.
  std::snprintf(stamp, sizeof stamp, "_%04d%02d%02d_%02d%02d%02d", t.tm_year + 1900, t.tm_mon + 1,
                t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
  return stamp;
}

}  // namespace korvex
