/*
 * Reads the simulation options from the command line and turns them into a request to write or
 * remove the simulation file. A malformed option is logged instead and leaves the file as it was.
 */
#include "app/simulation_option.h"

#include "hardware/simulation_file.h"
#include "support/error_log.h"

namespace {

constexpr const char* kSimulate = "--simulate";
constexpr const char* kNoSimulate = "--no-simulate";

// Accepts exactly one digit from 1 to 6, so "3" gives 3, while "0", "7", "10" and "" are all
// refused.
bool ParseCardCount(const std::string& text, int& cards) {
  if (text.size() != 1 || text[0] < '1' || text[0] > '6') return false;
  cards = text[0] - '0';
  return true;
}

}  // namespace

std::optional<SimulationRequest> ParseSimulationOption(const std::vector<std::string>& arguments,
                                                       std::string& problem) {
  std::optional<SimulationRequest> request;
  // Arguments that are not simulation options are skipped, and each later option overwrites the
  // request, so the last one wins.
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == kNoSimulate) {
      request = SimulationRequest{false, 0};
      continue;
    }
    std::string count;
    if (argument == kSimulate) {
      if (i + 1 >= arguments.size()) {
        problem = "--simulate needs a number of cards from 1 to 6";
        return std::nullopt;
      }
      // The count is the next argument, and the pre-increment keeps the loop from reading it again
      // as an option.
      count = arguments[++i];
    } else if (argument.rfind(std::string(kSimulate) + "=", 0) == 0) {
      // For "--simulate=5" the text after the 11 characters of "--simulate=" is "5".
      count = argument.substr(std::string(kSimulate).size() + 1);
    } else {
      continue;
    }
    int cards = 0;
    // A bad count drops any request already made by an earlier option.
    if (!ParseCardCount(count, cards)) {
      problem = "--simulate takes a number of cards from 1 to 6, not '" + count + "'";
      return std::nullopt;
    }
    request = SimulationRequest{true, cards};
  }
  return request;
}

void ApplySimulationOption(const std::vector<std::string>& arguments) {
  std::string problem;
  const std::optional<SimulationRequest> request = ParseSimulationOption(arguments, problem);
  if (!problem.empty()) {
    ErrLogError(problem, 255, false);
    return;
  }
  // With no simulation option at all, the file is not touched.
  if (!request) return;
  kx24::WriteSimFile(request->simulate, request->cards, kx24::kSimulationFileName);
  ErrLogInfo(request->simulate ? "Simulation file written for " + std::to_string(request->cards) +
                                     " cards from the command line"
                               : std::string("Simulation file removed from the command line"),
             0, false);
}
