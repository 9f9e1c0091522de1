/*
 * Builds the LXI identification XML by hand as one string: a fixed prolog and root element, then
 * one indented line per value through Element. The identity fields come from the snapshot, while
 * the network fields come from Reached, so they describe the address this request arrived on. The
 * Interface block holds one InstrumentAddressString per entry of reached.addressStrings, followed
 * by the host's network values.
 */
#include "web/lxi_identification.h"

#include "web/web_text.h"

namespace kx24::web {
namespace {

// Only the value passes through HtmlEscaped; indent and name are written as they are, so callers
// must pass literal tag names and whitespace.
void Element(std::string& xml, const char* indent, const char* name, const std::string& value) {
  xml += indent;
  xml += '<';
  xml += name;
  xml += '>';
  xml += HtmlEscaped(value);
  xml += "</";
  xml += name;
  xml += ">\n";
}

}  // namespace

// The element order is the schema's sequence: clients validate against it.
std::string LxiIdentification(const StationSnapshot& snapshot, const WebRequest& request) {
  // The address, netmask, MAC, base URL and interface name all come from this one result, so every
  // field in the Interface block describes the same interface.
  const ReachedStation reached = Reached(snapshot, request);
  const std::string ns = kLxiIdentificationNamespace;
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  xml += "<LXIDevice xmlns=\"" + ns + "\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"" +
         " xsi:schemaLocation=\"" + ns + " " + ns + "/InstrumentIdentification.xsd\">\n";
  Element(xml, "  ", "Manufacturer", snapshot.manufacturer);
  Element(xml, "  ", "Model", snapshot.model);
  Element(xml, "  ", "SerialNumber", snapshot.serial);
  Element(xml, "  ", "FirmwareRevision", snapshot.firmware);
  Element(xml, "  ", "ManufacturerDescription", kDescription);
  Element(xml, "  ", "HomepageURL", reached.baseUrl);
  Element(xml, "  ", "UserDescription", snapshot.model + " on " + snapshot.hostname);
  Element(xml, "  ", "IdentificationURL", reached.baseUrl + "lxi/identification");
  xml += "  <Interface xsi:type=\"NetworkInformation\" InterfaceType=\"LXI\" IPType=\"";
  // IPType is chosen from the address text alone: any colon makes it IPv6, and anything without
  // one is reported as IPv4.
  xml += reached.address.find(':') != std::string::npos ? "IPv6" : "IPv4";
  // An empty interface name falls back to "eth0". The name sits inside an attribute, so it is
  // escaped like the element values.
  xml += "\" InterfaceName=\"" + HtmlEscaped(reached.interfaceName.empty() ? "eth0" : reached.interfaceName) +
         "\">\n";
  for (const std::string& address : reached.addressStrings)
    Element(xml, "    ", "InstrumentAddressString", address);
  Element(xml, "    ", "Hostname", snapshot.hostname);
  Element(xml, "    ", "IPAddress", reached.address);
  Element(xml, "    ", "SubnetMask", reached.netmask);
  Element(xml, "    ", "MACAddress", reached.mac);
  Element(xml, "    ", "Gateway", snapshot.gateway);
  // The program does not configure the interface; the system's own settings are not claimed.
  Element(xml, "    ", "DHCPEnabled", "false");
  Element(xml, "    ", "AutoIPEnabled", "false");
  xml += "  </Interface>\n";
  // Domain is always written as the fixed text "0".
  Element(xml, "  ", "Domain", "0");
  Element(xml, "  ", "LXIVersion", kLxiVersion);
  xml += "</LXIDevice>\n";
  return xml;
}

}  // namespace kx24::web
