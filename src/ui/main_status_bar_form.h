#pragma once
#include <QFrame>

class QLabel;

// One card's line in the main window: its designation and its status notice.
class TDG_MainStatusBarForm : public QFrame {
  Q_OBJECT

 public:
  TDG_MainStatusBarForm(int card, QWidget* parent);
  void Refresh();
  void ApplyColors();

  QLabel* PanelDesignation;
  QFrame* PanelStatusWarning;
  QLabel* LabelWarning;

 private:
  int card_;
};
