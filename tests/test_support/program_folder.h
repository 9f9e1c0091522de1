#pragma once
// A temporary program folder with the error log running in it, for tests of code that builds its
// paths on the start folder. Its end ends the log. Named mutexes live in a folder of the test's
// own, so parallel tests never share one.
#include <memory>
#include <string>

#include "support/error_log.h"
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
  // The log the folder's start installed; a test may start a fresh one in its place.
  std::unique_ptr<veskerrorlog> errorLog;
  ScriptedOperator operatorStub;
  RecordingToneOutput tones;
};
