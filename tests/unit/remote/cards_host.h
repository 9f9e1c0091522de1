#pragma once
// The windows as the remote commands see them in a test: the changes they were told of, a dialog
// that may be open, and the fixture's card manager (none until the test starts it).
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "hardware/kx24rtlmgrclass.h"
#include "remote/scpi_commands.h"

struct CardsHost : kx24::remote::RemoteHost {
  explicit CardsHost(const std::unique_ptr<kx24::kx24rtlmgrclass>& manager) : cards(manager) {}
  void SetupChanged(int32_t card, bool edited) override { changes.push_back({card, edited}); }
  bool NestedLoopRunning() const override { return dialog; }
  kx24::kx24rtlmgrclass* Rtl24Mgr() const override { return cards.get(); }

  const std::unique_ptr<kx24::kx24rtlmgrclass>& cards;
  std::vector<std::pair<int32_t, bool>> changes;
  bool dialog = false;
};
