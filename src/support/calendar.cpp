/*
 * Local times become a count of seconds within their year, based on a day number that starts at
 * one, and such counts are split and printed as days, hours, minutes and seconds.
 */
#include "support/calendar.h"

#include <cmath>

#include "support/formatting.h"

namespace {

// Days before each month, February not counted (it is added for the months after it).
constexpr int kDaysBeforeMonth[12] = {0, 31, 31, 62, 92, 123, 153, 184, 215, 245, 276, 306};

int DaysInMonth(int year, int month) {
  switch (month) {
    case 2:
      return year % 4 == 0 ? 29 : 28;  // every fourth year, no century rule
    case 4:
    case 6:
    case 9:
    case 11:
      return 30;
    default:
      return 31;
  }
}

}  // namespace

// An out-of-range month becomes January and a day past the month's end becomes 1; for 2024-03-01
// February adds 29, giving 31 + 29 + 1 = 61.
int DayOfYear(int year, int month, int day) {
  if (month > 12 || month < 1) month = 1;
  if (day > DaysInMonth(year, month)) day = 1;
  const int february = month > 2 ? DaysInMonth(year, 2) : 0;
  return kDaysBeforeMonth[month - 1] + february + day;
}

// Day 1 counts a full 86400 s, so 1 January 00:00:00 gives 86400; a total outside 0 to
// kMaxSecondsOfYear is reported as 0.
double SecondsOfYear(const platform::LocalTime& time) {
  double t = DayOfYear(time.year, time.month, time.day) * 86400.0 + time.hour * 3600.0 + time.minute * 60.0 +
             time.second;
  t += time.millisecond * 0.001;
  return (t < 0 || t > kMaxSecondsOfYear) ? 0 : t;
}

double SecondsOfYearNow() { return SecondsOfYear(platform::LocalTimeNow()); }

// Outputs are zeroed first, so a rejected t leaves all four at 0; 90061.5 splits into 1 day, 1 h,
// 1 min and 1.5 s, and the carries keep each field below its unit should a remainder reach it.
bool SplitSecondsOfYear(double t, int& days, int& hours, int& minutes, double& seconds) {
  days = hours = minutes = 0;
  seconds = 0;
  if (!std::isfinite(t) || t > kMaxSecondsOfYear || t < 0) return false;
  days = static_cast<int>(std::floor(t / 86400));
  double rest = t - days * 86400.0;
  hours = static_cast<int>(std::floor(rest / 3600));
  rest -= hours * 3600.0;
  minutes = static_cast<int>(std::floor(rest / 60));
  seconds = rest - minutes * 60.0;
  if (seconds >= 60) {
    seconds = 0;
    ++minutes;
  }
  if (minutes >= 60) {
    minutes = 0;
    ++hours;
  }
  if (hours >= 24) {
    hours = 0;
    ++days;
  }
  return true;
}

std::string SecondsOfYearText(double t) {
  int days, hours, minutes;
  double seconds;
  if (!SplitSecondsOfYear(t, days, hours, minutes, seconds)) return "XXX:XX:XX:XX.XXX";
  // Keeps "60.000" from being printed: from 59.999 up the clock shows the next minute.
  if (seconds >= 59.999) {
    seconds = 0;
    ++minutes;
    if (minutes >= 60) {
      minutes = 0;
      ++hours;
      if (hours >= 24) {
        hours = 0;
        ++days;
      }
    }
  }
  return CFormat("%03d:%02d:%02d:%06.3f", days, hours, minutes, seconds);
}

std::string SecondsOfYearStamp(double t) {
  std::string stamp;
  AppendSecondsOfYearStamp(stamp, t);
  return stamp;
}

// Split's result is not checked here, so a rejected t prints as zeros rather than the X pattern of
// SecondsOfYearText.
void AppendSecondsOfYearStamp(std::string& line, double t) {
  int days, hours, minutes;
  double seconds;
  SplitSecondsOfYear(t, days, hours, minutes, seconds);
  AppendZeroPadded(line, days, 3);
  line += ':';
  AppendZeroPadded(line, hours, 2);
  line += ':';
  AppendZeroPadded(line, minutes, 2);
  line += ':';
  AppendFixedZeroPadded(line, seconds, 9, 6);
}
