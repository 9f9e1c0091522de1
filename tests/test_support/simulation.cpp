/*
 * Builds the simulation file's text from a header line, a section and the given card count, and
 * writes it into the program folder's hardware configuration folder.
 */
#include "test_support/simulation.h"

std::string SimulationFileText(const std::string& cards) {
  return "The existance of this file will force the dll to simulate the hardware calls\n"
         "[SIMULATED STREAM INFO]\r\nNumSimulatedCards=" +
         cards + "\r\n";
}

void WriteSimulationFile(const TempFolder& programFolder, int cards) {
  programFolder.Write("SYSTEM/HARDWARECONFIGURATION/Kx24_Dll.SIM", SimulationFileText(std::to_string(cards)));
}
