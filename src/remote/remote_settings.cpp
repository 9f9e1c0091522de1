/*
 * Reads and writes the remote-control settings in the REMOTE section of a file in the start
 * directory, and overlays the --remote command-line option. Reading starts from a default
 * RemoteSettings, and each numeric key replaces its default only when read and in range, so a bad
 * value keeps the default without a message. Writing makes all keys go through one batch, and
 * leaves out the HTTPS keys when neither certificate nor key is set. ClientAllowed leaves
 * admission to the parsed allow list.
 */
#include "remote/remote_settings.h"

#include "platform/paths.h"
#include "settings_file/settings_file.h"
#include "support/error_log.h"
#include "support/formatting.h"

namespace kx24::remote {
namespace {

// Byte-exact: see docs/compatibility.md#settings-files
constexpr const char* kSection = "REMOTE";
// Upper bound for both MaxClients and MaxClientsPerAddress.
constexpr int kMaxClientsLimit = 64;
// One day; 0 is accepted as well.
constexpr int kMaxIdleMinutes = 24 * 60;

std::string RemoteFile() { return platform::ResolvePath(platform::JoinPath(StartDir(), kRemoteFile)); }

// 0 lets the system choose a free port (the log line names it).
bool ValidPort(int port) { return port >= 0 && port < 65536; }

void ReadWebSettings(const std::string& file, RemoteSettings& settings) {
  ReadIniYesNo(file, kSection, "Http", settings.http);
  // Read into a temporary so that a failed or out-of-range value, such as HttpPort=70000, leaves
  // the default.
  int32_t port = settings.httpPort;
  if (ReadIniInt(file, kSection, "HttpPort", port) && ValidPort(port)) settings.httpPort = port;
  ReadIniText(file, kSection, "HttpsCertificate", settings.httpsCertificate);
  ReadIniText(file, kSection, "HttpsKey", settings.httpsKey);
  port = settings.httpsPort;
  // HttpsPort is read even when no certificate is named.
  if (ReadIniInt(file, kSection, "HttpsPort", port) && ValidPort(port)) settings.httpsPort = port;
}

}  // namespace

RemoteSettings ReadRemoteSettings() {
  RemoteSettings settings;
  const std::string file = RemoteFile();
  ReadIniYesNo(file, kSection, "Enabled", settings.enabled);
  ReadIniText(file, kSection, "Address", settings.address);
  int32_t port = settings.port;
  if (ReadIniInt(file, kSection, "Port", port) && ValidPort(port)) settings.port = port;
  ReadIniYesNo(file, kSection, "Vxi11", settings.vxi11);
  int32_t vxi11Port = settings.vxi11Port;
  if (ReadIniInt(file, kSection, "Vxi11Port", vxi11Port) && ValidPort(vxi11Port))
    settings.vxi11Port = vxi11Port;
  ReadIniYesNo(file, kSection, "Announce", settings.announce);
  int32_t maxClients = settings.maxClients;
  // MaxClients=0 or 65 keeps the default.
  if (ReadIniInt(file, kSection, "MaxClients", maxClients) && maxClients >= 1 &&
      maxClients <= kMaxClientsLimit)
    settings.maxClients = maxClients;
  int32_t perAddress = settings.maxClientsPerAddress;
  if (ReadIniInt(file, kSection, "MaxClientsPerAddress", perAddress) && perAddress >= 1 &&
      perAddress <= kMaxClientsLimit)
    settings.maxClientsPerAddress = perAddress;
  int32_t idle = settings.idleTimeoutMinutes;
  if (ReadIniInt(file, kSection, "IdleTimeoutMinutes", idle) && idle >= 0 && idle <= kMaxIdleMinutes)
    settings.idleTimeoutMinutes = idle;
  ReadWebSettings(file, settings);
  std::string allowed;
  // The list is replaced only when the key is read; each refused entry is logged and admits
  // nobody.
  if (ReadIniText(file, kSection, "AllowedClients", allowed)) {
    settings.allowedClients = AllowedClients::FromText(allowed);
    for (const AllowedClients::Refusal& refused : settings.allowedClients.Refused())
      ErrLogError("Remote control: AllowedClients entry '" + refused.entry + "' refused (" + refused.reason +
                      "); it lets no client in",
                  255, false);
  }
  return settings;
}

void WriteRemoteSettings(const RemoteSettings& settings) {
  const std::string file = RemoteFile();
  // All writes happen inside the batch; the batch is committed before the file itself.
  IniFileBatch batch(file, false);
  WriteIniYesNo(file, kSection, "Enabled", settings.enabled);
  WriteIniText(file, kSection, "Address", settings.address);
  WriteIniInt(file, kSection, "Port", settings.port);
  WriteIniText(file, kSection, "AllowedClients", settings.allowedClients.Text());
  WriteIniYesNo(file, kSection, "Vxi11", settings.vxi11);
  WriteIniInt(file, kSection, "Vxi11Port", settings.vxi11Port);
  WriteIniYesNo(file, kSection, "Announce", settings.announce);
  WriteIniInt(file, kSection, "MaxClients", settings.maxClients);
  WriteIniInt(file, kSection, "MaxClientsPerAddress", settings.maxClientsPerAddress);
  WriteIniInt(file, kSection, "IdleTimeoutMinutes", settings.idleTimeoutMinutes);
  WriteIniYesNo(file, kSection, "Http", settings.http);
  WriteIniInt(file, kSection, "HttpPort", settings.httpPort);
  // The certificate and key are named only by a site that has them.
  if (!settings.httpsCertificate.empty() || !settings.httpsKey.empty()) {
    WriteIniText(file, kSection, "HttpsCertificate", settings.httpsCertificate);
    WriteIniText(file, kSection, "HttpsKey", settings.httpsKey);
    // The HTTPS port is written only together with the certificate and key.
    WriteIniInt(file, kSection, "HttpsPort", settings.httpsPort);
  }
  batch.Commit();
  CommitIniFile(file);
}

bool ApplyRemoteOption(const std::vector<std::string>& arguments, RemoteSettings& settings, bool& given,
                       std::string& problem) {
  // Reset first, so the caller learns whether any --remote argument appeared.
  given = false;
  for (const std::string& argument : arguments) {
    // rfind at position 0 is a prefix test; an argument such as "--remotex" is skipped.
    if (argument != "--remote" && argument.rfind("--remote=", 0) != 0) continue;
    given = true;
    settings.enabled = true;
    // Plain --remote only enables, keeping the address and port already set.
    if (argument == "--remote") continue;
    // 9 is the length of "--remote=".
    const std::string value = argument.substr(9);
    const size_t colon = value.rfind(':');
    std::string portText = colon == std::string::npos ? value : value.substr(colon + 1);
    int32_t port = 0;
    if (portText.empty() || !TextToInt(portText, port, 10) || !ValidPort(port)) {
      problem = "--remote takes [ADDRESS:]PORT, not '" + value + "'";
      return false;
    }
    if (colon != std::string::npos) {
      // "--remote=:5025" has its colon at 0 and is refused rather than taken as an empty address.
      if (colon == 0) {
        problem = "--remote: the address before ':' is empty";
        return false;
      }
      settings.address = value.substr(0, colon);
    }
    // The loop goes on, so a later --remote overrides an earlier one.
    settings.port = port;
  }
  // True also when no --remote was found; given then stays false.
  return true;
}

bool ClientAllowed(const RemoteSettings& settings, const std::string& address) {
  return settings.allowedClients.Allows(address);
}

}  // namespace kx24::remote
