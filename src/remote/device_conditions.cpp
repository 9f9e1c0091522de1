/*
 * Derives the device's own OPERation and QUEStionable condition bits and the *TST? result from the
 * card manager's state. Every card loop stops at the smaller of the manager's card count and
 * kMaxCards. A card whose image is loading shows only in OPERation; QUEStionable skips it and
 * judges the other cards by CardUsable and their per-channel StatusRead flags. SelfTestResult
 * alone reads status live, under the manager's FPGA command lock, which it releases only when it
 * got it.
 */
#include "remote/device_conditions.h"

#include "hardware/hardware_modes.h"
#include "hardware/kx24cardclass.h"
#include "hardware/kx24rtlmgrclass.h"
#include "hardware/q900class.h"
#include "remote/scpi_commands.h"

namespace kx24::remote {
namespace {

int32_t Cards(const kx24rtlmgrclass& manager) {
  // A count above kMaxCards is cut to it; a zero or negative count makes every loop run no times.
  return manager.CardCount < kMaxCards ? manager.CardCount : kMaxCards;
}

bool AnyLoading(const kx24rtlmgrclass& manager) {
  for (int32_t card = 0; card < Cards(manager); ++card)
    if (manager.FpgaLoading[card]) return true;
  return false;
}

}  // namespace

bool CardUsable(const kx24rtlmgrclass& manager, int32_t card) {
  // Simulation answers before any card object is looked at, so simulated cards are never flagged
  // unusable.
  if (manager.Simulating) return true;
  const kx24cardclass* object = manager.CardObject(card);
  // A card that stopped answering its status calls is as unusable as one that never opened.
  return object != nullptr && object->IsUsable() && object->FpgaInfo[0].ready != 0 && object->Answering;
}

uint16_t OperationCondition(const kx24rtlmgrclass* manager, bool dialogOpen) {
  uint16_t condition = dialogOpen ? kOperationDialogOpen : 0;
  // A null manager gives only the dialog bit: a dialog open while one card loads gives both bits.
  if (manager != nullptr && AnyLoading(*manager)) condition |= kOperationFpgaLoading;
  return condition;
}

uint16_t QuestionableCondition(const kx24rtlmgrclass* manager) {
  if (manager == nullptr) return 0;
  uint16_t condition = manager->Simulating ? kQuestionableSimulated : 0;
  for (int32_t card = 0; card < Cards(*manager); ++card) {
    // A card whose image is being loaded is neither usable nor broken yet: OPERation tells.
    if (manager->FpgaLoading[card]) continue;
    if (!CardUsable(*manager, card)) condition |= kQuestionableCardUnusable;
    // On a dual-channel card either unread channel sets the bit.
    const int channels = manager->IsDualChannel(card) ? 2 : 1;
    for (int channel = 0; channel < channels; ++channel)
      if (!manager->StatusRead[card][channel]) condition |= kQuestionableStatusUnread;
  }
  return condition;
}

int SelfTestResult(kx24rtlmgrclass& manager) {
  if (manager.Simulating) return 0;
  // A missing library sets its bit, but the card checks still run, so several bits can combine.
  int result = manager.DriverDll == nullptr || !manager.DriverDll->IsLoaded ? kSelfTestNoLibrary : 0;
  const bool locked = manager.FpgaCmdLock();  // status reads and loads stay apart
  for (int32_t card = 0; card < Cards(manager); ++card) {
    kx24cardclass* object = manager.CardObject(card);
    // A null object sets the open, image and status bits all at once.
    if (object == nullptr || !object->IsOpened || !object->CommOk) result |= kSelfTestCardNotOpen;
    if (object == nullptr || object->FpgaInfo[0].ready == 0) result |= kSelfTestImageNotLoaded;
    const int channels = manager.IsDualChannel(card) ? 2 : 1;
    for (int channel = 0; channel < channels; ++channel) {
      ChannelStatus status;
      // GetStatusValues reads now, unlike the cached StatusRead flags; the values read are
      // discarded.
      if (object == nullptr || !object->GetStatusValues(channel, status)) result |= kSelfTestStatusUnread;
    }
  }
  if (locked) manager.FpgaCmdUnlock();
  return result;
}

}  // namespace kx24::remote
