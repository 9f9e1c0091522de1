/*
 * Checks Intel HEX image text one record at a time and returns a HexImage. The image is valid only
 * when an end-of-file record is reached after at least one data byte. It then also carries the
 * data byte count and a channel count taken from the first seven data bytes. The first bad record
 * ends the check, with its line number and reason in problem. CheckIntelHexFile reads the whole
 * file into a string and hands it to CheckIntelHexText.
 */
#include "intel_hex.h"

#include <fstream>
#include <sstream>
#include <vector>

namespace kx24::emulator {
namespace {

constexpr int kDataRecord = 0;
constexpr int kEndOfFileRecord = 1;
constexpr int kLastRecordType = 5;

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Each pair of digits makes one byte, appended to the caller's vector; an odd digit count or any
// non-hex character fails the whole record.
bool DecodeBytes(const std::string& digits, std::vector<int>& bytes) {
  if (digits.size() % 2 != 0) return false;
  for (size_t i = 0; i < digits.size(); i += 2) {
    const int high = HexDigit(digits[i]);
    const int low = HexDigit(digits[i + 1]);
    if (high < 0 || low < 0) return false;
    bytes.push_back(high * 16 + low);
  }
  return true;
}

HexImage Invalid(size_t lineNumber, const std::string& why) {
  HexImage image;
  image.problem = "line " + std::to_string(lineNumber) + ": " + why;
  return image;
}

}  // namespace

HexImage CheckIntelHexText(const std::string& text) {
  std::istringstream lines(text);
  std::string line;
  size_t lineNumber = 0;
  size_t dataBytes = 0;
  std::string head;  // the first data bytes, for the header
  while (std::getline(lines, line)) {
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    if (line.front() != ':') return Invalid(lineNumber, "no record mark");
    std::vector<int> bytes;
    // Five bytes is the least a record can hold: count, two address bytes, type and checksum.
    if (!DecodeBytes(line.substr(1), bytes) || bytes.size() < 5) return Invalid(lineNumber, "bad record");
    const size_t count = static_cast<size_t>(bytes[0]);
    const int type = bytes[3];
    // A count byte of 3 needs 8 bytes in all: the five fixed bytes plus three data bytes.
    if (bytes.size() != count + 5) return Invalid(lineNumber, "wrong length");
    if (type > kLastRecordType) return Invalid(lineNumber, "unknown record type");
    int sum = 0;
    for (int byte : bytes) sum += byte;
    // The checksum byte makes the sum of all record bytes a multiple of 256.
    if (sum % 256 != 0) return Invalid(lineNumber, "checksum");
    if (type == kDataRecord) {
      dataBytes += count;
      // The header can span several data records; head stops growing at seven bytes, six for the
      // header text and one for the channel count.
      for (size_t i = 0; i < count && head.size() < 7; ++i) head += static_cast<char>(bytes[4 + i]);
    }
    // Lines after the end-of-file record are never read.
    if (type == kEndOfFileRecord) {
      HexImage image;
      image.valid = dataBytes > 0;
      image.dataBytes = dataBytes;
      if (head.size() == 7 && head.compare(0, 6, kImageHeader) == 0 && (head[6] == 1 || head[6] == 2))
        image.channels = static_cast<unsigned char>(head[6]);
      if (!image.valid) image.problem = "no data";
      return image;
    }
  }
  // The text ran out before any end-of-file record.
  HexImage truncated;
  truncated.problem = "no end-of-file record";
  return truncated;
}

HexImage CheckIntelHexFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    HexImage missing;
    missing.problem = "cannot open " + path;
    return missing;
  }
  std::ostringstream text;
  text << in.rdbuf();
  return CheckIntelHexText(text.str());
}

}  // namespace kx24::emulator
