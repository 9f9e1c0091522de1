#pragma once
// A temporary program folder with the error log running in it, for tests of code that builds its
// paths on the start folder. Its end resets the program's globals and ends the log. Named mutexes live in a
// folder of the test's own, so parallel tests never share one.
#include <string>

#include "test_support/recording.h"
#include "test_support/temp_folder.h"

class ProgramFolder {
 public:
  ProgramFolder();
  ~ProgramFolder();

  const std::string& path() const { return folder.path(); }
  std::string Log() const;
  // How many lines of the log contain the text.
  int LogCount(const std::string& text) const;

  TempFolder folder;
  TempFolder runtime;
  ScriptedOperator operatorStub;
  RecordingToneOutput tones;
};
