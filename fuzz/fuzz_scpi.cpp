// Any bytes from a remote client are parsed and executed over simulated cards without harm: the
// answer is one line, the error queue stays bounded, and the setup stays inside its ranges.
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "hardware/card_setup.h"
#include "hardware/hardware_modes.h"
#include "hardware/kx24rtlmgrclass.h"
#include "platform/working_directory.h"
#include "remote/scpi_commands.h"
#include "support/error_log.h"

namespace {

void StartOnce() {
  if (kx24::gRtl24Mgr != nullptr) return;
  char pattern[] = "/tmp/kx24scpiXXXXXX";
  const char* folder = mkdtemp(pattern);
  if (folder == nullptr) std::abort();
  for (const char* sub :
       {"SYSTEM/ERLOGS", "SYSTEM/OPTIONS", "SYSTEM/HARDWARECONFIGURATION/KX24_BIN", "USER/SETUPFILES"})
    std::filesystem::create_directories(std::string(folder) + "/" + sub);
  gStartDir = folder;
  if (!platform::ChangeDirectory(folder)) std::abort();
  gSimulateHardware = true;
  gNumSimulatedCards = 2;
  kx24::gRtl24Mgr = new kx24::kx24rtlmgrclass(std::string(folder) + "/no-pci");
  kx24::gRtl24Mgr->DoAfterRtlMgrLoaded();
  kx24::gRtl24Mgr->OpenCards();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  StartOnce();
  static kx24::remote::ScpiExecutor executor;
  std::string bytes(reinterpret_cast<const char*>(data), size);
  size_t start = 0;
  while (start <= bytes.size()) {
    const size_t end = bytes.find('\n', start);
    const std::string line = bytes.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const std::string answer = executor.Execute(line, "fuzz");
    if (answer.find('\n') != std::string::npos) std::abort();
    if (executor.QueuedErrors() > 16) std::abort();
    if (end == std::string::npos) break;
    start = end + 1;
  }
  for (int card = 0; card < 2; ++card)
    for (const kx24::ChannelSetup& channel : kx24::gRtl24Mgr->CardSetupOf(card)->UDConverter) {
      if (!std::isfinite(channel.CarrierOutHz) || channel.CarrierOutHz < kx24::kMinCarrierHz ||
          channel.CarrierOutHz > kx24::kMaxCarrierHz)
        std::abort();
      if (!std::isfinite(channel.Scale) || channel.Scale < kx24::kMinScale || channel.Scale > kx24::kMaxScale)
        std::abort();
    }
  return 0;
}
