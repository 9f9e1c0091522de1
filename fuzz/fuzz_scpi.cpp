// Any bytes from a remote client, in any split, go through a client session over simulated cards
// without harm: every answer is one line, the error queue stays bounded, and the setup stays
// inside its ranges.
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "hardware/card_setup.h"
#include "hardware/hardware_modes.h"
#include "hardware/kx24rtlmgrclass.h"
#include "platform/working_directory.h"
#include "remote/client_session.h"
#include "support/error_log.h"

namespace {

// The simulated cards of the whole run, with the modes they read.
std::unique_ptr<kx24::kx24rtlmgrclass>& Manager() {
  static auto* manager = new std::unique_ptr<kx24::kx24rtlmgrclass>;
  return *manager;
}

// The station the commands see: the run's cards, no windows.
class Host final : public kx24::remote::RemoteHost {
 public:
  kx24::kx24rtlmgrclass* Rtl24Mgr() const override { return Manager().get(); }
  void SetupChanged(int32_t, bool) override {}
};

void StartOnce() {
  if (Manager()) return;
  char pattern[] = "/tmp/kx24scpiXXXXXX";
  const char* folder = mkdtemp(pattern);
  if (folder == nullptr) std::abort();
  for (const char* sub :
       {"SYSTEM/ERLOGS", "SYSTEM/OPTIONS", "SYSTEM/HARDWARECONFIGURATION/KX24_BIN", "USER/SETUPFILES"})
    std::filesystem::create_directories(std::string(folder) + "/" + sub);
  if (!platform::ChangeDirectory(folder)) std::abort();
  // The start folder without a log: no file names given.
  if (ErrLogStart(false, "", nullptr, std::nullopt, std::nullopt, std::nullopt) != nullptr) std::abort();
  static const kx24::HardwareModes modes{.SimulateHardware = true, .NumSimulatedCards = 2};
  static NoWindowMessages messages;
  Manager() = std::make_unique<kx24::kx24rtlmgrclass>(modes, messages, std::string(folder) + "/no-pci");
  Manager()->DoAfterRtlMgrLoaded();
  Manager()->OpenCards();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  StartOnce();
  static kx24::remote::ExclusiveLock lock;
  static Host host;
  static kx24::remote::ClientSession session(&host, lock, 1, "fuzz");
  // The first byte splits the input in two reads, as a socket may deliver it, and chooses
  // whether the program is busy (settings wait) during the first.
  const size_t split = size > 0 ? data[0] % (size + 1) : 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  session.Receive(bytes.substr(0, split));
  session.Run(size > 0 && (data[0] & 0x80) != 0);
  session.Receive(bytes.substr(split), size % 7 == 0);
  session.Run(false);
  if (session.Waiting()) std::abort();  // nothing is busy now: no line may be left waiting
  size_t answered = 0;
  for (const std::string& response : session.Responses()) {
    if (response.empty() || response.back() != '\n' || response.find('\n') != response.size() - 1)
      std::abort();
    answered += response.size();
  }
  if (answered > 64 * (size + 16)) std::abort();  // answers stay in proportion to the input
  if (session.Executor().QueuedErrors() > kx24::remote::ErrorQueue::kCapacity) std::abort();
  session.Clear();
  for (int card = 0; card < 2; ++card)
    for (const kx24::ChannelSetup& channel : Manager()->CardSetupOf(card)->UDConverter) {
      if (!std::isfinite(channel.CarrierOutHz) || channel.CarrierOutHz < kx24::kCarrierRange.minHz ||
          channel.CarrierOutHz > kx24::kCarrierRange.maxHz)
        std::abort();
      if (!std::isfinite(channel.Scale) || channel.Scale < kx24::kMinScale || channel.Scale > kx24::kMaxScale)
        std::abort();
    }
  return 0;
}
