/*
 * A per-card object that opens one card through the driver library, loading both FPGA images from
 * one image file when they are missing or a load is forced, then reads the FPGA tables of
 * contents. DoOnOpen either opens a card whose images are already loaded or goes through
 * LoadFpgas, which runs LoadMcsFile (close the card, take the FPGA command lock, LoadBothFpgas)
 * and then reopens. IsOpened, CommOk and the two ready flags in FpgaInfo gate every later call.
 * Register, converter and status calls are checked against their ranges before they reach the
 * library, and each answer is noted in Faults. Simulated cards never touch the library.
 */
#include "hardware/kx24cardclass.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <thread>

#include "hardware/hardware_modes.h"
#include "hardware/kx24rtlmgrclass.h"
#include "hardware/q900class.h"
#include "platform/paths.h"
#include "settings_file/settings_file.h"
#include "support/background_call.h"
#include "support/error_log.h"
#include "support/formatting.h"
#include "support/operator_interaction.h"
#include "support/speaker.h"
#include "support/window_messages.h"

namespace kx24 {
namespace {

// As long as it has always been: the card ends a command it is still carrying out before its
// handle closes. The stand-in library ends each command before it returns, so nothing waits here.
constexpr auto kCloseSettleTime = std::chrono::milliseconds(100);

// Byte-exact: see docs/compatibility.md#log-texts
const std::map<int32_t, const char*>& DeviceTypeNames() {
  // A function-local static, so the table is built on the first lookup and every caller shares it.
  static const std::map<int32_t, const char*> names = {
      {0, "GPIO     "},    {7, "PCMFORMAT"},    {10, "TX_BERT"},     {11, "BERT     "},
      {13, "VITERBI  "},   {14, "FIFO     "},   {44, "PLLCLOCK "},   {47, "MINI MOD "},
      {86, "IF_FE    "},   {93, "PM_RECEIVER"}, {99, "READ_FIFO"},   {100, "PSK RXBS "},
      {105, "IRIG     "},  {116, "DFP      "},  {130, "DEMODFLOW"},  {151, "PDDIVCOMB"},
      {174, "DTRD     "},  {175, "BB_FE    "},  {176, "PCM FM RX"},  {188, "FM_POST_D"},
      {189, "FM PROCESS"}, {3003, "UNK_BBB  "}, {3584, "MOD_SWEEP"}, {3586, "MH_CPM_RCVR"},
      {3587, "UPDN_CVTR"}, {3840, "USER_DEF"},  {4067, "FE_3     "}, {4068, "MODULATOR "},
  };
  return names;
}

template <typename Function>
Function Driver(const q900class* driver, EntryPoint slot) {
  // Yields nullptr when the library lacks the slot, so every caller checks the result before
  // calling it.
  return DriverHas(driver, slot) ? driver->Entry<Function>(slot) : nullptr;
}

// PokeReg and PeekReg refuse a starting register above this.
constexpr uint32_t kMaxRegister = 0xFFFF;  // registers are 16-bit numbers
// PeekReg accepts counts from 1 to this; a count of 0 or 4097 is refused.
constexpr int32_t kMaxPeekCount = 4096;

bool Finite(double value) { return std::isfinite(value); }

// A status value no library writes, so that a call that wrote nothing can be told from one that did.
double NothingWritten() { return std::nan("0x4b5834"); }

// The bits, not the value: every NaN compares unequal, this one is told by its payload.
bool IsNothingWritten(double value) {
  return std::bit_cast<uint64_t>(value) == std::bit_cast<uint64_t>(NothingWritten());
}

// Status levels beyond this are not a card's: the highest scale is 4, the fudge adds little.
constexpr double kMaxStatusLevel = 100.0;

void SendFpgaLoad(WindowMessages& messages, int32_t cardIndex, bool loading) {
  // The window gets the 0-based card index and 1 when a load begins, 0 when it ends.
  messages.Send(MSG_FPGA_LOAD, cardIndex, loading ? 1 : 0);
}

}  // namespace

std::string DeviceTypeName(int32_t number) {
  const auto found = DeviceTypeNames().find(number);
  // The second lookup only supplies the end iterator of the same static map.
  return found != DeviceTypeNames().end() ? found->second : "UNKNOWN  ";
}

std::string McsFileName(bool dual) {
  // The program folder, then the image folder, then the dual or single image name; with dual true
  // the file ends in "KX24_BIN\\dtrdU1_UP_DN_Dual.mcs".
  return platform::ResolvePath(platform::JoinPath(
      StartDir(), std::string(kFpgaImageFolder) + (dual ? kDualImageName : kSingleImageName)));
}

kx24cardclass::kx24cardclass(kx24rtlmgrclass& manager, int32_t cardIndex)
    : CardIndex(cardIndex), Faults(cardIndex, manager.FaultQuietSeconds), manager_(manager) {
  // An index outside the card table leaves the serial number at 0 and the card single-channel.
  if (cardIndex >= 0 && cardIndex < kMaxCards) {
    SerialNumber = manager.CardInfos[cardIndex].serialNumber;
    DualChannel = manager.IsDualChannel(cardIndex);
  }
  // Copied once, so a later change to the modes does not reach this object.
  Simulating = manager.Modes().SimulateHardware;
  // Clears both ready flags, so register calls are refused until an open marks the card ready.
  ResetFpgaRecords();
  std::memset(OpenBuffer, 0, sizeof OpenBuffer);
  DefaultCardSetup(cardIndex, CardSetup);
}

// Closing here also waits the settle time and calls the library's close unless simulating.
kx24cardclass::~kx24cardclass() { CloseCard(); }

const q900class* kx24cardclass::Library() const { return manager_.DriverDll.get(); }

// The shown number is 1-based: card index 0 appears as card 1.
std::string kx24cardclass::CardNumberText(int width) const { return FixedText(width, 0, CardIndex + 1); }

void kx24cardclass::ResetFpgaRecords() {
  for (int32_t i = 0; i < 2; ++i) {
    FpgaInfoRecord& record = FpgaInfo[i];
    std::memset(&record, 0, sizeof record);
    record.fpgaNumber = i;
    // Together with the all-ones base address and type -1 below, marks the record and each TOC
    // entry as holding nothing read from a card.
    record.reserved3 = -1;
    for (FpgaTocEntry& entry : record.toc) {
      entry.baseAddress = 0xFFFFFFFF;
      entry.enumeratedDeviceType = -1;
    }
  }
}

void kx24cardclass::MarkReady(bool ready) {
  FpgaInfo[0].ready = ready ? 1 : 0;
  FpgaInfo[1].ready = ready ? 1 : 0;
}

bool kx24cardclass::DoOnOpen() {
  ErrLogInfo("Opening KX-24 Card " + CardNumberText(2), CardIndex, false);
  // A simulated card is opened and ready at once and needs no library.
  if (Simulating) {
    IsOpened = true;
    MarkReady(true);
    return true;
  }
  if (Library() == nullptr || !Library()->IsLoaded) {
    ErrLogInfo("at DoOnOpen, q900dll not loaded", 255, false);
    return false;
  }
  // Images already on the card: only a handle is opened. Otherwise LoadFpgas loads them and also
  // opens, setting CommOk itself.
  if (IsFpgaLoaded()) {
    auto open = Driver<OpenCardFn>(Library(), kEntryQ900ApiOpenCard);
    CommOk = open != nullptr && open(CardIndex, OpenBuffer) != 0;
    if (!CommOk) LogOpenReason();
  } else {
    IsOpened = LoadFpgas();
  }
  // CommOk decides the result, overriding what LoadFpgas returned: a load that worked but an open
  // that failed still leaves the card closed.
  if (CommOk) {
    IsOpened = true;
    MarkReady(true);
    ErrLogInfo("Established DCM Comm for card " + CardNumberText(2), CardIndex + 1, false);
  } else {
    IsOpened = false;
    ErrLogError("No Comm with the Card DCM for card " + CardNumberText(2), CardIndex + 1, true);
  }
  return IsOpened;
}

void kx24cardclass::CloseCard() {
  ErrLogInfo("Closing KX-24 Card " + CardNumberText(2), CardIndex, false);
  // The flags drop first, so IsUsable is false for any call that arrives during the settle wait
  // below.
  CommOk = false;
  IsOpened = false;
  // The wait also happens for simulated cards.
  std::this_thread::sleep_for(kCloseSettleTime);
  if (!Simulating)
    if (auto close = Driver<CloseCardFn>(Library(), kEntryQ900ApiCloseCard)) close(CardIndex);
  // Clearing the buffer and records leaves both FPGAs not ready, so PokeReg and PeekReg refuse
  // until the next open marks them.
  std::memset(OpenBuffer, 0, sizeof OpenBuffer);
  ResetFpgaRecords();
  ErrLogInfo("... done with Closing KX-24 Card " + CardNumberText(2), CardIndex, false);
}

bool kx24cardclass::LoadFpgas() {
  kx24rtlmgrclass& manager = manager_;
  // Set for the whole load; the outcome later decides the final value.
  IsOpened = true;
  manager.FpgaLoading[CardIndex] = false;
  // A force request reloads even images that are already present; without one, only a card lacking
  // its images is loaded.
  const bool load = manager.ForceLoad[CardIndex] || !IsFpgaLoaded();
  if (!load) {
    // Reads the tables only if the card is already usable; ReadFpgaInfo returns early otherwise.
    ReadFpgaInfo();
    MarkReady(true);
    return true;
  }
  // Not ready while loading, so register calls are refused until the reload finishes.
  MarkReady(false);
  manager.FpgaLoading[CardIndex] = true;
  SendFpgaLoad(manager.Messages(), CardIndex, true);
  // The image follows the card's own dual flag from the library's card info.
  const std::string path = McsFileName(manager.CardInfos[CardIndex].dual != 0);
  // Closes the card's handle first, so the open below is needed even when the load works.
  const bool ok = LoadMcsFile(path);
  if (ok) {
    const bool locked = manager.FpgaCmdLock();  // the open goes ahead even without the lock
    ErrLogInfo("Opening KX-24 Card " + CardNumberText(2), CardIndex, false);
    auto open = Driver<OpenCardFn>(Library(), kEntryQ900ApiOpenCard);
    CommOk = open != nullptr && open(CardIndex, OpenBuffer) != 0;
    if (!CommOk) LogOpenReason();
    IsOpened = CommOk;
    // Fills both FPGA records from the freshly loaded images, then both are marked ready.
    ReadFpgaInfo();
    MarkReady(true);
    // Cleared on success and failure alike, so a force request is used for one load only.
    manager.ForceLoad[CardIndex] = false;
    if (locked) manager.FpgaCmdUnlock();
  } else {
    ReportLoadFailure(CardIndex, path);
    manager.ForceLoad[CardIndex] = false;
  }
  manager.FpgaLoading[CardIndex] = false;
  // Sent on every path that loaded, pairing the begin message above.
  SendFpgaLoad(manager.Messages(), CardIndex, false);
  return ok;
}

bool kx24cardclass::LoadMcsFile(const std::string& path) {
  // Nothing to load for simulated cards; it counts as success.
  if (Simulating) return true;
  if (Library() == nullptr) {
    ErrLogInfo("Invalid Card Handle. Can't load MCS data", CardIndex + 1, false);
    SpeakerError();
    return false;
  }
  // The card must be closed while its images are replaced; IsOpened and CommOk are false from
  // here.
  CloseCard();
  Operator().SetWaitCursor(true);
  ErrLogInfo("===========================   Loading FPGA MCS File ==========================\r\n" +
                 FileStem(path) + " For Card " + FixedText(6, 0, CardIndex + 1),
             CardIndex + 1, false);
  bool result = false;
  // Without the lock nothing loads and the result stays false; the wait cursor is still restored.
  if (!manager_.FpgaCmdLock()) {
    ErrLogError("Could NOT get a mutex to lock the fpga..software", CardIndex, true);
  } else {
    result = LoadBothFpgas(CardIndex, path);
    // Released as soon as the load returns; LoadFpgas takes the lock again for its reopen.
    manager_.FpgaCmdUnlock();
  }
  Operator().SetWaitCursor(false);
  return result;
}

bool kx24cardclass::LoadBothFpgas(int32_t cardIndex, const std::string& path) {
  const double start = ErrLogSeconds();
  ErrLogInfoCrLf("----Loading Corvane FPGA's with the file " + FileStem(path), cardIndex + 1, false);
  const char* refusal = nullptr;
  std::string missingFile;
  // Checked in this order; only the first failing check is logged, and a missing file carries its
  // path in the text.
  if (Library() == nullptr)
    refusal = "ABORT LOAD - RTL DLL Class Not Made";
  else if (!Library()->IsLoaded)
    refusal = "ABORT LOAD - RTL DLL Not Loaded";
  else if (!PathExists(path))
    missingFile = "ABORT LOAD - Could not find the Corvane mcs file : " + path;
  if (refusal != nullptr || !missingFile.empty()) {
    ErrLogErrorCrLf(refusal != nullptr ? refusal : missingFile, cardIndex + 1, true);
    return false;
  }
  auto load = Driver<LoadBothFpgaMcsFn>(Library(), kEntryQ900ApiDtrd_LoadBothFpgaMcsFromZentRecFile);
  // The station stays alive for the load's length: its watchdog pings and remote queries go on
  // while polling is off and settings wait; the FPGA command lock stays with this thread.
  const bool ok =
      load != nullptr && CallWhileServingEvents([&] { return load(cardIndex, path.c_str()) != 0; });
  // The duration line below is logged whether the load worked or not.
  if (!ok) ErrLogError("FAILED TO LOAD FPGAs ", cardIndex + 1, true);
  ErrLogInfoCrLf("================================Done Loading FPGA.  Took " +
                     FixedText(9, 2, ErrLogSeconds() - start) +
                     " seconds to load.=============================================",
                 cardIndex + 1, false);
  return ok;
}

void kx24cardclass::ReportLoadFailure(int32_t cardIndex, const std::string& path) {
  ErrLogError("Something wrong with the FPGA load for card " + FixedText(2, 0, cardIndex + 1) +
                  "\r\n  (Filename of " + FileStem(path) +
                  ")\r\n  Try settting Force FPGA Load option and restart program\r\n"
                  "  See error log for more details",
              cardIndex, true);
}

// The open buffer's content is the library's: a failed open may leave its reason there.
void kx24cardclass::LogOpenReason() {
  // strnlen stops at the buffer's end, so a reason with no terminator is cut at kOpenBufferSize
  // characters.
  const std::string reason(reinterpret_cast<const char*>(OpenBuffer),
                           strnlen(reinterpret_cast<const char*>(OpenBuffer), sizeof OpenBuffer));
  // An empty buffer logs nothing.
  if (!reason.empty()) ErrLogInfo("Card " + CardNumberText(2) + " open: " + reason, CardIndex + 1, false);
}

// Simulated cards are never usable, so converter and status calls fail for them, while PokeReg and
// PeekReg return true early.
bool kx24cardclass::IsUsable() const { return Library() != nullptr && IsOpened && CommOk && !Simulating; }

bool kx24cardclass::IsFpgaLoaded() const {
  auto loaded = Driver<IsThisFpgaMcsLoadedFn>(Library(), kEntryQ900ApiDtrd_IsThisFpgaMcsLoaded);
  // False when the library or the entry point is missing.
  return loaded != nullptr && loaded(CardIndex) != 0;
}

void kx24cardclass::ReadFpgaInfo() {
  if (!IsUsable()) return;
  // Both FPGA records are passed, and the library fills them.
  if (auto read = Driver<GetFpgaInfoFn>(Library(), kEntryQ900ApiDtrd_GetFpgaInfo)) read(CardIndex, FpgaInfo);
}

bool kx24cardclass::PokeReg(int32_t fpga, uint32_t reg, uint32_t value) {
  // Simulated writes report success without doing anything.
  if (Simulating) return true;
  // A bad FPGA number or a card that is not ready gives false without counting a refusal.
  if (!IsUsable() || (fpga != 0 && fpga != 1) || FpgaInfo[fpga].ready == 0) return false;
  if (reg > kMaxRegister) return Refuse("PokeReg register " + HexText(static_cast<int32_t>(reg), 8, true));
  auto poke = Driver<PokeRegOnFpgaFn>(Library(), kEntryQ900ApiDtrd_PokeRegOnFpga);
  // A missing entry gives false without touching Faults; a library answer is noted as a register
  // fault or success.
  return poke != nullptr && Answered(poke(CardIndex, fpga, reg, value) != 0, FaultKind::RegisterAccess);
}

bool kx24cardclass::PeekReg(int32_t fpga, uint32_t firstRegister, uint32_t* destination, int32_t count) {
  if (Simulating) return true;
  // destination must have room for count words.
  if (!IsUsable() || (fpga != 0 && fpga != 1) || FpgaInfo[fpga].ready == 0) return false;
  // A null destination, a count outside 1..4096 or a starting register above 0xFFFF counts as a
  // refusal and is logged.
  if (destination == nullptr || count < 1 || count > kMaxPeekCount || firstRegister > kMaxRegister)
    return Refuse("PeekReg register " + HexText(static_cast<int32_t>(firstRegister), 8, true) + " count " +
                  std::to_string(count));
  auto peek = Driver<PeekRegOnFpgaFn>(Library(), kEntryQ900ApiDtrd_PeekRegOnFpga);
  return peek != nullptr &&
         Answered(peek(CardIndex, fpga, firstRegister, destination, count) != 0, FaultKind::RegisterAccess);
}

void kx24cardclass::SetLoggingMask(int32_t fpga, uint32_t mask) {
  if (!IsUsable()) return;
  // The library's answer is not looked at, and an unusable card is skipped silently.
  if (auto set = Driver<SetLoggingMaskFn>(Library(), kEntryQ900ApiDtrd_SetFftLoggingMask))
    set(CardIndex, fpga, mask);
}

// A status that could not be read, or that no card gives, is not shown: the channel shows what an
// unusable card shows (zeros), and the fault is logged when it begins and when it ends.
bool kx24cardclass::GetStatusValues(int32_t channel, ChannelStatus& status) {
  // Returns false before any read when the card is not usable; PollCardStatus then clears the
  // channel itself.
  if (!IsUsable()) return false;
  auto get = Driver<GetKx24StatusValuesFn>(Library(), kEntryQ900Api_GetKx24StatusValues);
  if (get == nullptr || (channel != 0 && channel != 1)) return false;
  // Prefilled with the sentinel so untouched slots can be detected; the library's four out
  // parameters land in slots 0, 3, 2 and 1, in argument order.
  double values[4] = {NothingWritten(), NothingWritten(), NothingWritten(), NothingWritten()};
  get(CardIndex, channel, &values[0], &values[3], &values[2], &values[1]);
  // One written slot is enough to count as an answer; only all four still holding the sentinel
  // means unread.
  const bool answered = !std::all_of(std::begin(values), std::end(values), IsNothingWritten);
  const bool plausible = answered && PlausibleStatus(values);
  if (answered) {
    Faults.Succeeded(FaultKind::StatusUnread);
    // The implausible-status fault is noted only when something answered; an unread status only
    // records the unread fault.
    Answered(plausible, FaultKind::StatusImplausible);
  } else {
    Faults.Failed(FaultKind::StatusUnread);
  }
  Answering = answered;
  // Kept per channel, and false for both unread and implausible status.
  StatusReadable[channel] = plausible;
  if (!plausible) {
    // A rejected status is cleared to zeros instead of keeping earlier values.
    status = ChannelStatus{};
    return false;
  }
  std::copy(std::begin(values), std::end(values), status.value);
  return true;
}

bool kx24cardclass::PlausibleStatus(const double* values) const {
  // Example: with a highest carrier of 70,000,000 Hz, {70e6, 69e6, 0.5, 0.8} passes, while a first
  // value of 71e6 or a third of -101 fails; the fourth slot only has to be finite.
  const double highest = HighestCarrierHz();
  return std::all_of(values, values + 4, Finite) && values[0] >= 0.0 && values[0] <= highest &&
         values[1] >= 0.0 && values[1] <= highest && std::abs(values[2]) <= kMaxStatusLevel;
}

bool kx24cardclass::Answered(bool ok, FaultKind kind) {
  if (ok)
    Faults.Succeeded(kind);
  else
    Faults.Failed(kind);
  // Returns ok unchanged so callers can return it directly.
  return ok;
}

bool kx24cardclass::DoTotalSetupNonDac(int32_t channel, double carrierOutHz, double carrierInHz,
                                       double scale) {
  if (!IsUsable()) return false;
  // Every argument is checked before anything is sent; one failure refuses the whole call and logs
  // all four values.
  if (!ValidChannel(channel) || !ValidCarrier(carrierOutHz) || !ValidCarrier(carrierInHz) ||
      !ValidScale(scale))
    return Refuse("DoTotalSetupNonDac channel " + std::to_string(channel) + " out " +
                  FixedText(18, 3, carrierOutHz) + " Hz in " + FixedText(18, 3, carrierInHz) + " Hz scale " +
                  FixedText(18, 3, scale));
  auto setup = Driver<UserDoTotalSetupNonDacFn>(Library(), kEntryQ900Api_UserDoTotalSetupNonDac);
  // A missing entry gives false without noting a fault.
  return setup != nullptr && Answered(setup(CardIndex, channel, carrierOutHz, carrierInHz, scale) != 0,
                                      FaultKind::ConverterRefused);
}

bool kx24cardclass::SetScale(int32_t channel, double scale) {
  if (!IsUsable()) return false;
  if (!ValidChannel(channel) || !ValidScale(scale))
    return Refuse("SetScale channel " + std::to_string(channel) + " scale " + FixedText(18, 3, scale));
  auto set = Driver<UserSetScaleFn>(Library(), kEntryQ900Api_UserSetScale);
  return set != nullptr && Answered(set(CardIndex, channel, scale) != 0, FaultKind::ConverterRefused);
}

bool kx24cardclass::ResetConverter(int32_t channel) {
  if (!IsUsable()) return false;
  if (!ValidChannel(channel)) return Refuse("ResetConverter channel " + std::to_string(channel));
  auto reset = Driver<UserResetConverterFn>(Library(), kEntryQ900Api_UserResetConverter);
  return reset != nullptr && Answered(reset(CardIndex, channel) != 0, FaultKind::ConverterRefused);
}

bool kx24cardclass::ValidChannel(int32_t channel) const {
  // Channel 1 exists only on dual-channel cards; any other number is invalid.
  return channel == 0 || (channel == 1 && DualChannel);
}

double kx24cardclass::HighestCarrierHz() const {
  // The highest of the range maximum and this card's up and down defaults in Hz; a 140 MHz up
  // default allows carriers up to 140,000,000 Hz even above the range maximum.
  double highest = kCarrierRange.maxHz;
  // A card index outside the table falls back to the range maximum alone.
  if (CardIndex >= 0 && CardIndex < kMaxCards)
    highest = std::max({highest, manager_.UpConvertDefaultMHz[CardIndex] * 1000000.0,
                        manager_.DownConvertDefaultMHz[CardIndex] * 1000000.0});
  return highest;
}

bool kx24cardclass::ValidCarrier(double hz) const {
  // NaN and infinities are rejected along with values outside the range.
  return Finite(hz) && hz >= kCarrierRange.minHz && hz <= HighestCarrierHz();
}

bool kx24cardclass::ValidScale(double scale) const {
  // Both bounds are inclusive.
  return Finite(scale) && scale >= kMinScale && scale <= kMaxScale;
}

bool kx24cardclass::Refuse(const std::string& call) {
  // Counted and logged here; it always returns false so callers can return it as their result.
  ++RefusedCalls;
  ErrLogError("Refused to send a value out of range to card " + CardNumberText(2) + ": " + call,
              CardIndex + 1, false);
  return false;
}

}  // namespace kx24
