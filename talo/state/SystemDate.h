#pragma once
// The system date as the station last read it, and the values derived from it.

#include <string>

namespace talo::services {

struct SystemDate {
    std::string DateText;   // "MM-DD-YYYY"
    std::string YearText;   // 4 characters
    std::string MonthText;  // 2 characters
    std::string DayText;    // 2 characters
    int Year = 0;
    int Month = 0;
    int Day = 0;  // 0 before the first reading
};

}  // namespace talo::services
