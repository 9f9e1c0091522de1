#pragma once
// The simulation file as the program's hardware configuration dialog writes it, for tests that
// start the program's rules on simulated cards.
#include <string>

#include "test_support/temp_folder.h"

// The file's text; the number is a text so that tests can also give what is not a number.
std::string SimulationFileText(const std::string& cards);
// Writes it into the program folder.
void WriteSimulationFile(const TempFolder& programFolder, int cards);
