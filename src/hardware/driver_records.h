#pragma once
// Records exchanged with the driver library, byte for byte as the library lays them out.
#include <cstdint>

namespace kx24 {

inline constexpr int kMaxCards = 6;
inline constexpr int kEepromWords = 64;
inline constexpr int kMemoryRanges = 8;
inline constexpr int kTocEntries = 32;
inline constexpr int kOpenBufferSize = 257;
inline constexpr uint32_t kUnusedSlot = 0xFFFFFFFF;
inline constexpr uint32_t kNoInterrupt = 0xFFFF;

#pragma pack(push, 1)

struct CardInfo {
  uint32_t serialNumber;          // card date / serial number
  uint8_t dual;                   // non-zero: two converter channels, dual FPGA image
  uint16_t eeprom[kEepromWords];  // word 60: up-convert MHz, word 61: down-convert MHz
};

struct PciCardRecord {
  uint32_t bus;
  uint32_t slot;  // kUnusedSlot in a record no card filled
  uint32_t function;
  uint32_t memoryRanges;  // 0..8
  uint32_t interrupt;     // kNoInterrupt when the card has none
  uint32_t ioAddress;
  uint32_t ioSize;
  uint32_t memorySize[kMemoryRanges];
  uint32_t memoryKernelAddress[kMemoryRanges];
  uint32_t memoryProgramAddress[kMemoryRanges];
  uint32_t memoryPhysicalAddress[kMemoryRanges];
};

struct FpgaTocEntry {
  int32_t tocEntry;
  int32_t deviceTypeNumber;
  int32_t majorVersion;
  int32_t minorVersion;
  uint32_t baseAddress;
  int32_t fpgaInstance;
  int32_t cardInstance;
  uint8_t reserved;
  int32_t enumeratedDeviceType;  // named by DeviceTypeName
};

struct FpgaInfoRecord {
  int32_t fpgaNumber;
  uint8_t ready;         // non-zero: holds an image, may be peeked and poked
  int32_t entriesInUse;  // 0..32
  int32_t reserved1;
  int32_t reserved2;
  int32_t reserved3;
  FpgaTocEntry toc[kTocEntries];
};

#pragma pack(pop)

static_assert(sizeof(CardInfo) == 133);
static_assert(sizeof(PciCardRecord) == 156);
static_assert(sizeof(FpgaTocEntry) == 33);
static_assert(sizeof(FpgaInfoRecord) == 1077);

// The status values of one channel; values 0 to 3 come from the library.
struct ChannelStatus {
  double value[14] = {};
};

// The fifteen entry points the program calls. A bool result is one byte, non-zero for success.
extern "C" {
using OpenTheDllFn = uint8_t (*)();
using CloseTheDllFn = void (*)();
using GetCardInfoFn = void (*)(int32_t* count, PciCardRecord* records, CardInfo* infos);
using OpenCardFn = uint8_t (*)(int32_t card, uint8_t* openBuffer);
using CloseCardFn = void (*)(int32_t card);
using IsThisFpgaMcsLoadedFn = uint8_t (*)(int32_t card);
using LoadBothFpgaMcsFn = uint8_t (*)(int32_t card, const char* path);
using GetFpgaInfoFn = void (*)(int32_t card, FpgaInfoRecord* records);
using PeekRegOnFpgaFn = uint8_t (*)(int32_t card, int32_t fpga, uint32_t firstRegister, uint32_t* destination,
                                    int32_t count);
using PokeRegOnFpgaFn = uint8_t (*)(int32_t card, int32_t fpga, uint32_t reg, uint32_t value);
using SetLoggingMaskFn = void (*)(int32_t card, int32_t fpga, uint32_t mask);
using GetKx24StatusValuesFn = void (*)(int32_t card, int32_t channel, double* value0, double* value3,
                                       double* value2, double* value1);
using UserDoTotalSetupNonDacFn = uint8_t (*)(int32_t card, int32_t channel, double carrierOutHz,
                                             double carrierInHz, double scale);
using UserSetScaleFn = uint8_t (*)(int32_t card, int32_t channel, double scale);
using UserResetConverterFn = uint8_t (*)(int32_t card, int32_t channel);
}

// Slot numbers (0-based) of the entry points, in the library's order.
enum EntryPoint : int {
#define KX_BOUND(prefix, name) kEntry##prefix##name,
#define KX_CALLED(prefix, name) kEntry##prefix##name,
#include "hardware/driver_entry_points.inc"
#undef KX_BOUND
#undef KX_CALLED
  kEntryPointCount
};
static_assert(kEntryPointCount == 513);

}  // namespace kx24
