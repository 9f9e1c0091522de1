/*
 * Builds one channel's panel of fixed-position widgets and keeps its state in logic_, a
 * kx24::ChannelPanel. Operator actions go to logic_ and then call Refresh, which reads logic_'s
 * view and writes it back into every widget. refreshing_ keeps those programmatic writes from
 * feeding back into logic_. Nothing reacts until the first show sets shown_. The frequency menu is
 * built on first use, and colours come from the options store.
 */
#include "ui/setup_channel_form.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>

#include "settings/options_store.h"
#include "ui/qt_text.h"
#include "ui/widget_paint.h"

namespace {

// adjustSize runs after any bold font is set, so the label fits its bold text.
QLabel* MakeLabel(const QString& text, QWidget* parent, int left, int top, bool bold = false) {
  auto* label = new QLabel(text, parent);
  label->move(left, top);
  if (bold) {
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
  }
  label->adjustSize();
  return label;
}

QFrame* MakePanel(QWidget* parent, int left, int top, int width, int height, bool bevel) {
  auto* panel = new QFrame(parent);
  panel->setGeometry(left, top, width, height);
  if (bevel) {
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    panel->setLineWidth(2);
  }
  panel->setAutoFillBackground(true);
  return panel;
}

}  // namespace

// changed is handed to logic_, which calls it when the panel's settings change.
TDG_SetupChannelForm::TDG_SetupChannelForm(QWidget* area, kx24::kx24rtlmgrclass& manager, int channel,
                                           int card, const kx24optionclass& options,
                                           std::function<void()> changed)
    : QFrame(area), options_(options), logic_(manager, card, channel, &options, std::move(changed)) {
  setObjectName(QString("TDG_SetupChannelForm%1").arg(channel));
  setWindowTitle(QString(" Channel %1").arg(channel + 1));
  setFont(QFont("Arial", 8));
  setAutoFillBackground(true);
  // Fills the area inside its frame's bevel.
  setGeometry(area->contentsRect());

  PanelMsgStatus = MakePanel(this, 0, 0, 355, 20, false);
  PanelMsgStatus->hide();  // empty: the channel areas begin at the top of the panel
  PanelNonDac = MakePanel(this, 2, 1, 181, 124, true);
  MakeLabel("Setup", PanelNonDac, 6, 4, true);
  MakeLabel("Mode", PanelNonDac, 6, 26);
  SpeedButtonModeUpConvert = new QPushButton("Downconvert", PanelNonDac);
  SpeedButtonModeUpConvert->setObjectName("SpeedButtonModeUpConvert");
  SpeedButtonModeUpConvert->setCheckable(true);
  SpeedButtonModeUpConvert->setGeometry(96, 22, 78, 20);
  LabelInOutFreqLabel = MakeLabel("Output Freq (kHz)", PanelNonDac, 6, 52);
  PanelInOutFreq = new QLabel(PanelNonDac);
  PanelInOutFreq->setObjectName("PanelInOutFreq");
  PanelInOutFreq->setGeometry(96, 50, 78, 17);
  PanelInOutFreq->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  PanelInOutFreq->setAlignment(Qt::AlignCenter);
  PanelInOutFreq->setAutoFillBackground(true);
  PanelInOutFreq->setToolTip("Click for the frequency menu");
  PanelInOutFreq->installEventFilter(this);
  PanelDacGain = MakePanel(PanelNonDac, 4, 79, 171, 41, false);
  MakeLabel("Output Level (Vpp)", PanelDacGain, 2, 2, true);
  ScrollBarScale = new QScrollBar(Qt::Horizontal, PanelDacGain);
  ScrollBarScale->setObjectName("ScrollBarScale");
  ScrollBarScale->setRange(10, 40);
  ScrollBarScale->setPageStep(1);  // a click in the trough moves one step
  ScrollBarScale->setToolTip("DAC Attenuation");
  ScrollBarScale->setGeometry(4, 20, 161, 12);
  LabelScale = MakeLabel("", PanelDacGain, 110, 2);
  LabelScale->setObjectName("LabelScale");
  LabelScale->setFixedWidth(55);

  PanelStatus = MakePanel(this, 184, 1, 169, 79, true);
  MakeLabel("Status", PanelStatus, 6, 4, true);
  MakeLabel("Carrier Out (kHz)", PanelStatus, 6, 22);
  MakeLabel("Carrier In (kHz)", PanelStatus, 6, 40);
  LabelScaleLabel = MakeLabel("Output Level (Vpp)", PanelStatus, 6, 58);
  LabelStatusCarrierOut = MakeLabel("", PanelStatus, 112, 22);
  LabelStatusCarrierIn = MakeLabel("", PanelStatus, 112, 40);
  LabelStatusScale = MakeLabel("", PanelStatus, 112, 58);
  for (QLabel* value : {LabelStatusCarrierOut, LabelStatusCarrierIn, LabelStatusScale})
    value->setFixedWidth(54);

  // down is the button's new checked state. Clicks before the first show, or during a Refresh, are
  // ignored.
  connect(SpeedButtonModeUpConvert, &QPushButton::clicked, this, [this](bool down) {
    if (refreshing_ || !shown_) return;
    logic_.DirectionClicked(down);
    Refresh();
  });
  // Refresh's setValue emits valueChanged. The refreshing_ test keeps that echo away from logic_.
  connect(ScrollBarScale, &QScrollBar::valueChanged, this, [this](int position) {
    if (refreshing_ || !shown_) return;
    logic_.ScrollBarChanged(position);
    Refresh();
  });
  ApplyColors();
}

// A new menu is checked at once, so its marks match the current preset.
QMenu* TDG_SetupChannelForm::PresetMenu() {
  if (PopupMenuFreq == nullptr) {
    PopupMenuFreq = new QMenu(this);
    BuildPresetMenu();
    CheckPreset(logic_.View().checkedPreset);
  }
  return PopupMenuFreq;
}

// Does nothing before the menu exists, though Refresh calls it every time. Each item carries its
// preset index as data, so only the matching item is checked. An index matching no item leaves all
// of them unchecked.
void TDG_SetupChannelForm::CheckPreset(int checked) {
  if (PopupMenuFreq == nullptr) return;
  for (QAction* item : PopupMenuFreq->actions()) item->setChecked(item->data().toInt() == checked);
}

void TDG_SetupChannelForm::BuildPresetMenu() {
  // clear() keeps a rebuild from doubling the items.
  PopupMenuFreq->clear();
  for (int index = 0; index < kx24::kPresetCount; ++index) {
    QAction* item = PopupMenuFreq->addAction(kx24::PresetAt(index).caption);
    item->setObjectName(QString("MenuFreq_%1_Single").arg(index));
    item->setCheckable(true);
    item->setData(index);
    connect(item, &QAction::triggered, this, [this, index] {
      if (!shown_) return;
      logic_.ChoosePreset(index);
      // The preset is chosen before the prompt, and Refresh runs whether or not a value was typed.
      if (index == kx24::kCustomPreset) AskCustomFrequency();
      Refresh();
    });
  }
}

void TDG_SetupChannelForm::AskCustomFrequency() {
  std::optional<DoublePrompt> prompt = logic_.CustomFrequencyPrompt();
  // Nothing is applied when logic_ offers no prompt or Ask returns false.
  if (prompt && Ask(*prompt)) logic_.SetCustomKiloHertz(prompt->value);
}

bool TDG_SetupChannelForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == PanelInOutFreq && event->type() == QEvent::MouseButtonPress) {
    const auto* click = static_cast<QMouseEvent*>(event);
    // A right click opens the menu at the pointer; any other button opens it under the label's
    // bottom-left corner.
    const QPoint at = click->button() == Qt::RightButton
                          ? click->globalPosition().toPoint()
                          : PanelInOutFreq->mapToGlobal(QPoint(0, PanelInOutFreq->height()));
    PresetMenu()->popup(at);
    // Returning true consumes the press.
    return true;
  }
  return QFrame::eventFilter(watched, event);
}

void TDG_SetupChannelForm::showEvent(QShowEvent* event) {
  QFrame::showEvent(event);
  // Only the first show refreshes; later shows rely on the callers' Refresh.
  if (shown_) return;
  shown_ = true;
  Refresh();
}

void TDG_SetupChannelForm::Refresh() {
  // Also guards against re-entry from signals that the widget updates below emit.
  if (refreshing_ || !shown_) return;
  refreshing_ = true;
  const kx24::ChannelPanelView view = logic_.View();
  CheckPreset(view.checkedPreset);
  SpeedButtonModeUpConvert->setChecked(view.upConvert);
  SpeedButtonModeUpConvert->setText(Text(view.modeCaption));
  LabelInOutFreqLabel->setText(Text(view.inOutLabel));
  LabelInOutFreqLabel->adjustSize();
  LabelScaleLabel->setText(Text(view.scaleLabel));
  LabelScaleLabel->adjustSize();
  PanelInOutFreq->setText(Text(view.inOutValue));
  PanelDacGain->setVisible(view.levelVisible);
  ScrollBarScale->setValue(view.scrollPosition);
  LabelScale->setText(Text(view.scaleText));
  const int top = PanelDacGain->geometry().top();
  // Hiding the level shrinks the Setup panel to end where PanelDacGain starts. With PanelDacGain
  // at top 79 and height 41, the height is 121 when the level is shown and 79 when hidden.
  PanelNonDac->resize(PanelNonDac->width(), view.levelVisible ? top + PanelDacGain->height() + 1 : top);
  refreshing_ = false;
}

void TDG_SetupChannelForm::RefreshStatus() {
  // The status labels feed nothing back to logic_, so this needs only the first-show gate.
  if (!shown_) return;
  const kx24::ChannelStatusView status = logic_.StatusView();
  LabelStatusCarrierOut->setText(Text(status.carrierOut));
  LabelStatusCarrierIn->setText(Text(status.carrierIn));
  LabelStatusScale->setText(Text(status.level));
}

void TDG_SetupChannelForm::ApplyColors() {
  const int32_t* color = options_.Options.Colors.Color;
  for (QWidget* panel :
       std::initializer_list<QWidget*>{this, PanelMsgStatus, PanelNonDac, PanelDacGain, PanelInOutFreq})
    Paint(panel, QPalette::Window, color[kAppSetupBackground]);
  Paint(PanelStatus, QPalette::Window, color[kAppStatusBackground]);
  Paint(PanelStatus, QPalette::WindowText, color[kAppStatusLabel]);
  for (QLabel* value : {LabelStatusCarrierOut, LabelStatusCarrierIn, LabelStatusScale})
    Paint(value, QPalette::WindowText, color[kAppStatusData]);
  // 0 is black in the store's 0x00BBGGRR form.
  Paint(SpeedButtonModeUpConvert, QPalette::ButtonText, 0);
  Paint(PanelNonDac, QPalette::WindowText, color[kAppSetupLabel]);
  Paint(PanelDacGain, QPalette::WindowText, color[kAppSetupLabel]);
  Paint(LabelScaleLabel, QPalette::WindowText, color[kAppSetupLabel]);
  Paint(PanelInOutFreq, QPalette::WindowText, color[kAppSetupData]);
  Paint(LabelScale, QPalette::WindowText, color[kAppSetupData]);
}
