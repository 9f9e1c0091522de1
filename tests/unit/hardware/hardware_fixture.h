#pragma once
// A program folder with the stand-in driver library, the sample images, the library's settings
// file and a PCI tree of the test's own.
#include <sys/types.h>

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "hardware/hardware_modes.h"
#include "hardware/kx24cardclass.h"
#include "hardware/kx24rtlmgrclass.h"
#include "hardware/q900class.h"
#include "test_support/pci_fixture.h"
#include "test_support/program_folder.h"
#include "test_support/recording_messages.h"

class HardwareTest : public ::testing::Test {
 protected:
  void TearDown() override;

  // Copies a library into the program folder under the name.
  void InstallLibrary(const std::string& name = kx24::kDriverLibraryName,
                      const std::string& source = STAND_IN_LIBRARY);
  void InstallImages();
  // The library's settings file: the fixture's PCI tree, fast loads, and the extra lines.
  void WriteEmulatorSettings(const std::string& extra = "");
  // n cards on the bus, the library and the images in place, the settings written.
  void PrepareCards(int n, const std::string& settings = "");
  // Creates the runtime manager and runs DoAfterRtlMgrLoaded.
  void StartManager();
  // StartManager, then OpenCards.
  void StartAndOpen();

  ProgramFolder program;
  PciFixture pci{program.folder.File("pci")};
  RecordingMessages messages;
  // The modes the test's manager is made with (set them before StartManager).
  kx24::HardwareModes modes;
  // The test's runtime manager, made by StartManager; it goes before the PCI tree and the modes.
  std::unique_ptr<kx24::kx24rtlmgrclass> manager;
};

// A process that takes the FPGA command mutex and holds it ("park") or dies holding it ("crash").
class MutexHolder {
 public:
  explicit MutexHolder(const char* command);
  ~MutexHolder() { Stop(); }
  MutexHolder(const MutexHolder&) = delete;
  MutexHolder& operator=(const MutexHolder&) = delete;
  void Stop();

 private:
  pid_t pid_ = 0;
};
