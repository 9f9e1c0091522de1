#include "station/web_loader.h"

#include "platform/loaded_library.h"
#include "platform/paths.h"

std::unique_ptr<kx24::web::WebTransport> LoadWebTransport(std::string* problem) {
  platform::LoadedLibrary module;
  kx24::web::WebTransportFactory create = nullptr;
  if (!module.Open((platform::ExecutableFolder() + kx24::web::kWebModule).c_str(), problem)) return nullptr;
  if (!module.Bind(create, kx24::web::kWebModuleEntry)) {
    if (problem != nullptr)
      *problem = std::string(kx24::web::kWebModule) + " has no " + kx24::web::kWebModuleEntry;
    return nullptr;
  }
  // The server's code is the module's: it stays mapped for as long as the process runs.
  module.KeepLoaded();
  return std::unique_ptr<kx24::web::WebTransport>(create());
}
