/*
 * Cuts hour, minute and second out of the clock's text by fixed position, two digits each at 0, 3
 * and 6: "14:05:09" gives 14, 5 and 9.
 */
#include "talo/services/TimeOfDay.h"

#include <cstddef>

#include "platform/Clock.h"

namespace talo::services {

TimeOfDay ReadTimeOfDay(const platform::Clock& clock) {
    TimeOfDay time;
    time.text = clock.TimeText();
    auto number = [&time](std::size_t first) {
        return (time.text[first] - '0') * 10 + (time.text[first + 1] - '0');
    };
    time.hour = number(0);
    time.minute = number(3);
    time.second = number(6);
    return time;
}

}  // namespace talo::services
