#include "hardware_fixture.h"

#include <filesystem>

using namespace kx24;

void HardwareTest::TearDown() {
  delete gRtl24Mgr;
  gRtl24Mgr = nullptr;
  gSimulateHardware = false;
  gNumSimulatedCards = 0;
  gForceFpgaLoad = false;
}

void HardwareTest::InstallLibrary(const std::string& name, const std::string& source) {
  std::filesystem::copy_file(source, program.folder.File(name), std::filesystem::copy_options::overwrite_existing);
}

void HardwareTest::InstallImages() {
  for (const char* image : {kDualImageName, kSingleImageName})
    std::filesystem::copy_file(std::string(SAMPLE_IMAGE_DIR) + "/" + image,
                               program.folder.File(std::string("SYSTEM/HARDWARECONFIGURATION/KX24_BIN/") + image),
                               std::filesystem::copy_options::overwrite_existing);
}

void HardwareTest::WriteEmulatorSettings(const std::string& extra) {
  program.folder.Write("rtQ90024P2.ini",
                       "[Emulator]\r\nPciPath=" + pci.root() + "\r\nLoadMicrosecondsPerByte=0.1\r\n" + extra);
}

void HardwareTest::PrepareCards(int n, const std::string& settings) {
  pci.AddCards(n);
  InstallLibrary();
  InstallImages();
  WriteEmulatorSettings(settings);
}

void HardwareTest::StartManager() {
  gRtl24Mgr = new kx24rtlmgrclass(pci.root());
  gRtl24Mgr->DoAfterRtlMgrLoaded();
}

void HardwareTest::StartAndOpen() {
  StartManager();
  gRtl24Mgr->OpenCards();
}
