// Any bytes parse, serialise back unchanged, and take a write that then reads back.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/profile_document.h"

namespace {

// A name or value made of plain characters, so that it must read back exactly as written.
std::string PlainText(const uint8_t* data, size_t size) {
  static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_.";
  std::string text;
  for (size_t i = 0; i < size; ++i) text += kAlphabet[data[i] % (sizeof kAlphabet - 1)];
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  platform::ProfileDocument document = platform::ProfileDocument::Parse(bytes);
  if (document.Serialize() != bytes) std::abort();

  const size_t sectionLength = std::min<size_t>(size, 3);
  const std::string section = PlainText(data, sectionLength);
  const std::string key = PlainText(data + sectionLength, std::min<size_t>(size - sectionLength, 4)) + "k";
  const std::string value = PlainText(data, std::min<size_t>(size, 9));
  document.Get(section, key);
  document.Write(section, key, value);
  if (platform::ProfileDocument::Parse(document.Serialize()).Get(section, key) != value) std::abort();
  document.Write(section, key, std::nullopt);
  document.Write(section, std::nullopt, std::nullopt);
  platform::ProfileDocument::Parse(document.Serialize());
  return 0;
}
