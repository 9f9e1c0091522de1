#pragma once
// The application object of either kind (QCoreApplication for a headless station, QApplication
// for the windows): an exception that escapes an event handler is logged and ends the program in
// order, with the session's state saved, instead of leaving through main.
#include <exception>
#include <string>

#include "station/station.h"

template <class Application>
class GuardedApplication : public Application {
 public:
  using Application::Application;
  Station* station = nullptr;

  bool notify(QObject* receiver, QEvent* event) override {
    try {
      return Application::notify(receiver, event);
    } catch (const std::exception& fault) {
      Report(fault.what());
    } catch (...) {
      Report("unknown exception");
    }
    return false;
  }

 private:
  void Report(const std::string& text) {
    if (station != nullptr) station->ReportEscapedException(text);
  }
};
