#pragma once
// The command-line options --simulate N (1 to 6 cards) and --no-simulate, which write or remove
// the simulation file. They are applied only once this instance holds the single-instance guard,
// so that a start that is refused leaves the running instance's simulation file as it was.
#include <optional>
#include <string>
#include <vector>

struct SimulationRequest {
  bool simulate = false;
  int cards = 0;
};

// The request the arguments make, if any; the last option given wins. A malformed option is
// reported in problem and makes no request.
std::optional<SimulationRequest> ParseSimulationOption(const std::vector<std::string>& arguments,
                                                       std::string& problem);

// Parses the arguments and writes or removes the simulation file in the program folder; a malformed
// option is logged as an error and changes nothing.
void ApplySimulationOption(const std::vector<std::string>& arguments);
