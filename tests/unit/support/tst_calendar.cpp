/*
 * Checks the helpers that turn dates into a day of the year and into seconds since the year began,
 * format those seconds as text, and time intervals with counters.
 */
#include <cmath>
#include <limits>
#include <thread>

#include <gtest/gtest.h>

#include "support/calendar.h"
#include "support/timers.h"

TEST(DayOfYear, Table) {
  struct Case {
    int year, month, day, expected;
  };
  // Out-of-range parts fall back: February 30 and April 31 count as the first of their month,
  // giving 32 and 91, and month 13 counts as January, giving 5. December 8, 2023 is 334 days for
  // January to November plus 8, which is 342.
  const Case cases[] = {
      {2024, 3, 1, 61}, {2023, 3, 1, 60}, {2100, 3, 1, 61},    {2023, 2, 30, 32},  {2023, 4, 31, 91},
      {2023, 13, 5, 5}, {2023, 1, 1, 1},  {2024, 12, 31, 366}, {2023, 12, 8, 342},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DayOfYear(c.year, c.month, c.day), c.expected) << c.year << "-" << c.month << "-" << c.day;
}

TEST(SplitSecondsOfYear, ValidAndInvalid) {
  int days, hours, minutes;
  double seconds;
  ASSERT_TRUE(SplitSecondsOfYear(86400.0 * 342 + 14 * 3600 + 5 * 60 + 9.5, days, hours, minutes, seconds));
  EXPECT_EQ(days, 342);
  EXPECT_EQ(hours, 14);
  EXPECT_EQ(minutes, 5);
  EXPECT_EQ(seconds, 9.5);

  // 31708800 s is exactly 367 days and still valid. Negative, larger or non-finite input fails and
  // sets every output to zero.
  ASSERT_TRUE(SplitSecondsOfYear(31708800, days, hours, minutes, seconds));
  EXPECT_EQ(days, 367);
  EXPECT_EQ(hours, 0);

  for (double invalid : {-1.0, 31708800.5, std::numeric_limits<double>::infinity(), std::nan("")}) {
    days = hours = minutes = 7;
    seconds = 7;
    EXPECT_FALSE(SplitSecondsOfYear(invalid, days, hours, minutes, seconds)) << invalid;
    EXPECT_EQ(days + hours + minutes, 0);
    EXPECT_EQ(seconds, 0);
  }
}

TEST(SecondsOfYearText, Table) {
  // Rounding to milliseconds carries over: 59.9995 s becomes a whole minute, and 23:59:59.9995 on
  // day 365 becomes day 366. Negative input prints X placeholders.
  EXPECT_EQ(SecondsOfYearText(86400 + 59.9995), "001:00:01:00.000");
  EXPECT_EQ(SecondsOfYearText(86400.0 * 365 + 23 * 3600 + 59 * 60 + 59.9995), "366:00:00:00.000");
  EXPECT_EQ(SecondsOfYearText(-5), "XXX:XX:XX:XX.XXX");
  EXPECT_EQ(SecondsOfYearText(86400.0 * 342 + 14 * 3600 + 5 * 60 + 9.123), "342:14:05:09.123");
  EXPECT_EQ(SecondsOfYearStamp(86400 + 59.9999996), "001:00:00:60.000000") << "the stamp has no 59.999 rule";
  EXPECT_EQ(SecondsOfYearStamp(-1), "000:00:00:00.000000");
}

TEST(SecondsOfYear, FromLocalTime) {
  // The day of year times 86400 is added directly, and 123 ms counts as 0.123 s.
  EXPECT_EQ(SecondsOfYear({2023, 12, 8, 14, 5, 9, 123}), 86400.0 * 342 + 14 * 3600 + 5 * 60 + 9 + 0.123);
  const double now = SecondsOfYearNow();
  EXPECT_GT(now, 86400.0);
  EXPECT_LE(now, kMaxSecondsOfYear);
}

TEST(Timers, ElapsedIsNeverNegative) {
  // The start time plus the absolute counter difference times the tick period: 100 + 2000 × 0.001
  // = 102, whichever counter is larger.
  EXPECT_DOUBLE_EQ(ElapsedSecondsOfYear(100, 5000, 3000, 0.001), 102);
  EXPECT_DOUBLE_EQ(ElapsedSecondsOfYear(100, 3000, 5000, 0.001), 102);
}

TEST(Timers, CtimerclassReadsMinusOneWhenItsLockIsHeld) {
  Ctimerclass timer;
  const double first = timer.GetTime();
  EXPECT_GT(first, 0);
  std::thread holder([&] {
    std::lock_guard<std::timed_mutex> hold(timer.ReadingLock());
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  });
  // The pause lets the other thread take the lock first, so GetTime finds it held and returns -1.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(timer.GetTime(), -1.0);
  holder.join();
  EXPECT_GE(timer.GetTime(), first);
}

TEST(Timers, HiresTimerAdvances) {
  bormulttimerclass timer;
  const double first = timer.GetTime();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_GE(timer.GetTime() - first, 0.015);
}
