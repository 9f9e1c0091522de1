#pragma once
// Seconds of the year: day of the year (1 January = 1) x 86400 + seconds of the local day.
// Valid readings lie between 0 and 31708800 (367 days).
#include <string>

#include "platform/clock.h"

inline constexpr double kMaxSecondsOfYear = 31708800.0;

double SecondsOfYearNow();
double SecondsOfYear(const platform::LocalTime& time);  // 0 when outside the valid range
int DayOfYear(int year, int month, int day);
bool SplitSecondsOfYear(double t, int& days, int& hours, int& minutes, double& seconds);
// "%03d:%02d:%02d:%06.3f", or "XXX:XX:XX:XX.XXX" when t is not valid.
std::string SecondsOfYearText(double t);
// The error log's stamp "%03d:%02d:%02d:%09.6f" with the same split (all zeros when invalid).
std::string SecondsOfYearStamp(double t);
// The same stamp appended to a line under construction, without a printf per line.
void AppendSecondsOfYearStamp(std::string& line, double t);
