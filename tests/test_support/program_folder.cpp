/*
 * Sets up a program folder for a test and tears it down again. The constructor points
 * XDG_RUNTIME_DIR at a private folder, makes the folder tree, enters it and starts the error log.
 * The destructor ends the log and leaves the folder. Log reads the log file back.
 */
#include "test_support/program_folder.h"

#include <unistd.h>

#include <cstdlib>

#include "app/app_modes.h"
#include "platform/working_directory.h"
#include "support/error_log.h"

ProgramFolder::ProgramFolder() {
  setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
  folder.MakeFolder("SYSTEM/ERLOGS");
  folder.MakeFolder("SYSTEM/HARDWARECONFIGURATION/KX24_BIN");
  folder.MakeFolder("USER/SETUPFILES");
  if (!platform::ChangeDirectory(folder.path())) std::abort();
  errorLog = ErrLogStart(false, kProgramVersion, nullptr, "Kx24UDCvt", "\\SYSTEM\\ERLOGS\\", "Kx24UDCvt");
}

ProgramFolder::~ProgramFolder() {
  ErrLogEnd(false);
  if (!platform::ChangeDirectory("/")) std::abort();
}

std::string ProgramFolder::Log() const { return folder.Read("SYSTEM/ERLOGS/Kx24UDCvt.Log"); }

int ProgramFolder::LogCount(const std::string& text) const {
  const std::string log = Log();
  int count = 0;
  // Counts occurrences, resuming after each match; "aa" in "aaaa" counts 2, and two matches on one
  // line count twice.
  for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + text.size())) ++count;
  return count;
}
