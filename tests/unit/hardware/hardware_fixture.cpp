/*
 * Builds each hardware test's world inside its own program folder: the driver library and both
 * sample images are copied in, and the library's settings file is written pointing at the
 * fixture's PCI tree. The runtime manager is then created over that tree. PrepareCards must run
 * before StartManager or StartAndOpen so the manager finds the cards, files and settings in place.
 * MutexHolder runs the named-mutex probe as a child process and returns only once the probe has
 * written to its standard output.
 */
#include "hardware_fixture.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

using namespace kx24;
// posix_spawn is handed the test's own environment through this.
extern char** environ;

void HardwareTest::TearDown() {
  // Before the fixture's PCI tree goes; the program folder resets the rest.
  manager.reset();
}

void HardwareTest::InstallLibrary(const std::string& name, const std::string& source) {
  std::filesystem::copy_file(source, program.folder.File(name),
                             std::filesystem::copy_options::overwrite_existing);
}

void HardwareTest::InstallImages() {
  for (const char* image : {kDualImageName, kSingleImageName})
    std::filesystem::copy_file(
        std::string(SAMPLE_IMAGE_DIR) + "/" + image,
        program.folder.File(std::string("SYSTEM/HARDWARECONFIGURATION/KX24_BIN/") + image),
        std::filesystem::copy_options::overwrite_existing);
}

// Lines end in CRLF and the extra text follows the [Emulator] keys, so it can open further
// sections such as "[Card0]\r\nImageLoaded=YES\r\n".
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
  manager = std::make_unique<kx24rtlmgrclass>(modes, messages, pci.root());
  manager->DoAfterRtlMgrLoaded();
}

void HardwareTest::StartAndOpen() {
  StartManager();
  manager->OpenCards();
}

MutexHolder::MutexHolder(const char* command) {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's standard output becomes the pipe's write end.
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  char* argv[] = {const_cast<char*>(NAMED_MUTEX_PROBE), const_cast<char*>(kFpgaCommandMutexName),
                  const_cast<char*>(command), nullptr};
  if (posix_spawn(&pid_, NAMED_MUTEX_PROBE, &actions, nullptr, argv, environ) != 0)
    throw std::runtime_error("spawn");
  posix_spawn_file_actions_destroy(&actions);
  // With the parent's copy closed, a probe that exits silently gives end of file instead of a read
  // that blocks forever.
  close(fds[1]);
  char line[32] = {};
  // Blocks until the probe writes; zero bytes or an error throws.
  if (read(fds[0], line, sizeof line - 1) <= 0) throw std::runtime_error("probe said nothing");
  close(fds[0]);
}

void MutexHolder::Stop() {
  // pid_ is 0 before a spawn and after a stop, so a second Stop and the destructor do nothing.
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  // Reaps the child, so the probe is gone, not a zombie, when Stop returns.
  waitpid(pid_, nullptr, 0);
  pid_ = 0;
}
