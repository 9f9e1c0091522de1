/*
 * Stands between the station's logic and an optional main window: each call goes to the attached
 * view, and with none attached it does nothing, answers as if it had succeeded, or falls back on
 * what the station itself set. Attach may change the target at any time, so every method tests
 * view_ afresh.
 */
#include "station/station_view.h"

#include <QCoreApplication>

void StationView::SetCaption(const std::string& caption) {
  if (view_ != nullptr) view_->SetCaption(caption);
}

void StationView::SetStatusCaption(const std::string& caption) {
  if (view_ != nullptr) view_->SetStatusCaption(caption);
}

void StationView::HideMainWindow() {
  if (view_ != nullptr) view_->HideMainWindow();
}

// The record is kept even while a window is attached, so a window detached later still leaves
// Geometry the last placement given.
void StationView::PlaceMainWindow(const WindowRecord& record) {
  placed_ = record;
  if (view_ != nullptr) view_->PlaceMainWindow(record);
}

// Without a window the answer is false, and Geometry reports the last record given to
// PlaceMainWindow, or a default record if there was none.
bool StationView::IsMaximised() const { return view_ != nullptr && view_->IsMaximised(); }

WindowRecord StationView::Geometry() const { return view_ != nullptr ? view_->Geometry() : placed_; }

void StationView::SetTooltipHideDelay(int milliseconds) {
  if (view_ != nullptr) view_->SetTooltipHideDelay(milliseconds);
}

void StationView::SetFactoryMenuVisible(bool visible) {
  if (view_ != nullptr) view_->SetFactoryMenuVisible(visible);
}

void StationView::SetHardwareConfigurationVisible(bool visible) {
  if (view_ != nullptr) view_->SetHardwareConfigurationVisible(visible);
}

void StationView::SetForceLoadChecked(bool checked) {
  if (view_ != nullptr) view_->SetForceLoadChecked(checked);
}

void StationView::SetToolItems(const std::vector<std::string>& captions) {
  if (view_ != nullptr) view_->SetToolItems(captions);
}

void StationView::CreateCardSetupItems() {
  if (view_ != nullptr) view_->CreateCardSetupItems();
}

void StationView::SetCardSetupItemVisible(int card, bool visible) {
  if (view_ != nullptr) view_->SetCardSetupItemVisible(card, visible);
}

bool StationView::SetCardSetupItemCaption(int card, const std::string& caption) {
  return view_ == nullptr || view_->SetCardSetupItemCaption(card, caption);
}

void StationView::BuildFactoryMenus(const std::vector<bool>& cardOpen) {
  if (view_ != nullptr) view_->BuildFactoryMenus(cardOpen);
}

void StationView::CreateStatusBars(int count) {
  if (view_ != nullptr) view_->CreateStatusBars(count);
}

void StationView::RefreshStatusBars() {
  if (view_ != nullptr) view_->RefreshStatusBars();
}

void StationView::DestroyStatusBars() {
  if (view_ != nullptr) view_->DestroyStatusBars();
}

void StationView::ApplyColors(const ColorScheme& colors) {
  if (view_ != nullptr) view_->ApplyColors(colors);
}

// With no window to close, the application's event loop is told to quit directly, so a headless
// station still ends.
void StationView::Quit() {
  if (view_ != nullptr)
    view_->Quit();
  else
    QCoreApplication::quit();
}
