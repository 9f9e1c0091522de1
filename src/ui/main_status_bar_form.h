#pragma once
#include <QFrame>

class QLabel;
class kx24optionclass;
namespace kx24 {
class kx24rtlmgrclass;
}

// One card's line in the main window: its designation and its status notice.
class TDG_MainStatusBarForm : public QFrame {
  Q_OBJECT

 public:
  TDG_MainStatusBarForm(const kx24::kx24rtlmgrclass& manager, int card, const kx24optionclass& options,
                        QWidget* parent);
  void Refresh();
  void ApplyColors();

  QLabel* PanelDesignation;
  QFrame* PanelStatusWarning;
  QLabel* LabelWarning;

 private:
  const kx24::kx24rtlmgrclass& manager_;
  int card_;
  const kx24optionclass& options_;
};
