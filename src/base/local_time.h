#pragma once
// Local date and time for file names and texts.

#include <ctime>
#include <string>

namespace korvex {

std::tm LocalNow();

// "_" yyyymmdd "_" hhmmss: the stamp in the names of logs and stored-data files.
std::string FileTimeStamp(const std::tm& t);

}  // namespace korvex
