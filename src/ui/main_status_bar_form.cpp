/*
 * Builds and repaints one card's line in the main window: a fixed-width designation label on the
 * left and, after a stretch, a warning panel holding the card's status text. The constructor lays
 * the widgets out, then calls ApplyColors and Refresh, so the line is coloured and filled before
 * it is first shown. Refresh reads the card's designation and status from the manager each time it
 * runs. ApplyColors reads the background and label colours from the options.
 */
#include "ui/main_status_bar_form.h"

#include <QHBoxLayout>
#include <QLabel>

#include "app/main_window_logic.h"
#include "settings/options_store.h"
#include "setup/setup_files.h"
#include "ui/qt_text.h"
#include "ui/widget_paint.h"

TDG_MainStatusBarForm::TDG_MainStatusBarForm(const kx24::kx24rtlmgrclass& manager, int card,
                                             const kx24optionclass& options, QWidget* parent)
    : QFrame(parent), manager_(manager), card_(card), options_(options) {
  // The object name carries the card index, so each line has its own name; for example, card 2
  // gives MAIN_DG_STATUS_2.
  setObjectName(QString("MAIN_DG_STATUS_%1").arg(card));
  setFrameShape(QFrame::NoFrame);
  setAutoFillBackground(true);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  PanelDesignation = new QLabel(" DESIGNATION   ", this);
  PanelDesignation->setObjectName("PanelDesignation");
  PanelDesignation->setFixedWidth(89);
  PanelDesignation->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  PanelDesignation->setAutoFillBackground(true);
  PanelStatusWarning = new QFrame(this);
  PanelStatusWarning->setObjectName("PanelStatusWarning");
  PanelStatusWarning->setFixedWidth(342);
  PanelStatusWarning->setAutoFillBackground(true);
  auto* warningLayout = new QHBoxLayout(PanelStatusWarning);
  warningLayout->setContentsMargins(2, 0, 2, 0);
  LabelWarning = new QLabel(PanelStatusWarning);
  LabelWarning->setObjectName("LabelWarning");
  LabelWarning->setFont(QFont("Arial", 8));
  warningLayout->addWidget(LabelWarning);
  layout->addWidget(PanelDesignation);
  layout->addStretch(1);
  layout->addWidget(PanelStatusWarning);
  setFixedHeight(20);
  ApplyColors();
  Refresh();
}

void TDG_MainStatusBarForm::Refresh() {
  PanelDesignation->setText(Text("  " + kx24::CardDesignation(manager_, card_)));
  // CardStatusText works out both the notice text and its panel colour from the hardware modes and
  // this card's index.
  const CardStatus status = CardStatusText(manager_.Modes(), &manager_, card_);
  LabelWarning->setText(Text(status.text));
  Paint(PanelStatusWarning, QPalette::Window, status.color);
  Paint(LabelWarning, QPalette::WindowText, 0);
  // An empty status text hides the whole warning panel, so a card with nothing to report shows
  // only its designation, held at the left by the stretch.
  PanelStatusWarning->setVisible(!status.text.empty());
}

void TDG_MainStatusBarForm::ApplyColors() {
  const ColorScheme& colors = options_.Options.Colors;
  Paint(this, QPalette::Window, colors.Color[kAppMainBackground]);
  Paint(PanelDesignation, QPalette::Window, colors.Color[kAppMainBackground]);
  Paint(PanelDesignation, QPalette::WindowText, colors.Color[kAppStatusLabel]);
}
