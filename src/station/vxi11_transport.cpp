#include "station/vxi11_transport.h"

#include "platform/loaded_library.h"
#include "platform/paths.h"

std::unique_ptr<Vxi11Transport> LoadVxi11Transport(kx24::remote::Vxi11Environment environment,
                                                   std::string* problem) {
  platform::LoadedLibrary module;
  Vxi11TransportFactory create = nullptr;
  if (!module.Open((platform::ExecutableFolder() + kVxi11Module).c_str(), problem)) return nullptr;
  if (!module.Bind(create, kVxi11ModuleEntry)) {
    if (problem != nullptr) *problem = std::string(kVxi11Module) + " has no " + kVxi11ModuleEntry;
    return nullptr;
  }
  // The transport's code is the module's: it stays mapped for as long as the process runs.
  module.KeepLoaded();
  return std::unique_ptr<Vxi11Transport>(create(&environment));
}
