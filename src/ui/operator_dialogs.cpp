/*
 * Builds the operator's four dialogs from Qt layouts: system options, display colours, hardware
 * configuration and the about box. The three editing dialogs wire their controls to editor objects
 * that hold the edited values, and each runs the same cycle: a Begin call on its editor, a fill
 * that copies the editor's view into the widgets, exec, and then a finish or cancel call on the
 * editor. Handlers push the operator's change into the editor and then refill from it, so the
 * editor decides what is shown. In the options and hardware dialogs, refreshing_ and initialising_
 * stop the signals a fill itself raises from being fed back into the editor.
 */
#include "ui/operator_dialogs.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTabWidget>
#include <QVBoxLayout>

#include "app/app_modes.h"
#include "hardware/kx24rtlmgrclass.h"
#include "platform/paths.h"
#include "support/formatting.h"
#include "support/value_prompts.h"
#include "ui/frame_placement.h"
#include "ui/qt_operator_interaction.h"
#include "ui/qt_text.h"
#include "ui/widget_paint.h"

namespace {

// Makes a titled group box whose vertical layout is already set, so Add can append widgets through
// group->layout() without meeting a null layout.
QGroupBox* Group(const QString& title, QWidget* parent) {
  auto* box = new QGroupBox(title, parent);
  new QVBoxLayout(box);
  return box;
}

// Appends the widget to the group's layout, which reparents it into the group. It hands back the
// same pointer with its own type, so a field can be assigned and set up in one line.
template <typename Widget>
Widget* Add(QGroupBox* group, Widget* widget) {
  group->layout()->addWidget(widget);
  return widget;
}

// Gives every dialog the same title handling, the small Arial 8 font and a frame where
// CustomizeWindowHint with WindowTitleHint keeps the title bar but drops the frame's default
// buttons.
void SetDialogLook(QDialog* dialog, const QString& caption) {
  dialog->setWindowTitle(caption);
  dialog->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  dialog->setFont(QFont("Arial", 8));
}

// Builds the right-aligned OK/Cancel row and returns both buttons through the reference
// parameters. The first button is made the default, so Return presses it. The caller wires the
// clicks and adds the row to its own layout.
QHBoxLayout* Buttons(QDialog* dialog, QPushButton*& ok, const QString& okText, QPushButton*& cancel) {
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  ok = new QPushButton(okText, dialog);
  ok->setDefault(true);
  cancel = new QPushButton("Cancel", dialog);
  row->addWidget(ok);
  row->addWidget(cancel);
  return row;
}

}  // namespace

// ---- System options ------------------------------------------------------------------------

TKx24OptionEditDlg::TKx24OptionEditDlg(QWidget* owner) : QDialog(owner) {
  SetDialogLook(this, "System Options");
  auto* layout = new QVBoxLayout(this);
  PageControl1 = new QTabWidget(this);
  layout->addWidget(PageControl1);

  auto* operations = new QWidget;
  auto* operationsLayout = new QGridLayout(operations);
  // On the Operations page, the OPERATION, STARTUP and SHUTDOWN groups stack in the left column,
  // and the CPU usage group spans all three rows on the right.
  QGroupBox* operation = Group("OPERATION", operations);
  CheckBoxHardcopyBmp = Add(operation, new QCheckBox("Hardcopy as BMP"));
  CheckBoxHardcopyBmp->setToolTip("If checked then BMP, else JPG");
  CheckBoxDisableSpeaker = Add(operation, new QCheckBox("Disable PC Speaker"));
  CheckBoxDisableSpeaker->setToolTip(
      "This will disable the PC speaker from emitting sounds on error/warning/completion events");
  CheckBoxDataRateEntryBps = Add(operation, new QCheckBox("Data Rate Entry in Bps"));
  CheckBoxDataRateEntryBps->setToolTip("If checked then bit rate entered in Bps, else MBps");
  QGroupBox* startup = Group("STARTUP", operations);
  RadioLoadLastState = Add(startup, new QRadioButton("Load Last State"));
  RadioLoadLastSetupFile = Add(startup, new QRadioButton("Load Last Setup File"));
  QGroupBox* shutdown = Group("SHUTDOWN", operations);
  CheckBoxAlwaysSave = Add(shutdown, new QCheckBox("Always Save Setup w/o Prompt"));
  CheckBoxAlwaysSave->setToolTip("Always saves your setup without prompting you if edited.");
  QGroupBox* cpuUsage = Group("Application CPU Usage", operations);
  // Priority and affinity are groups nested inside the CPU usage group, so they go into its layout
  // by hand rather than through Add.
  QGroupBox* priority = Group("Priority", cpuUsage);
  cpuUsage->layout()->addWidget(priority);
  RadioPriorityNormal = Add(priority, new QRadioButton("Normal"));
  RadioPriorityHigh = Add(priority, new QRadioButton("High"));
  RadioPriorityRealtime = Add(priority, new QRadioButton("Real Time"));
  QGroupBox* affinity = Group("Affiity", cpuUsage);
  cpuUsage->layout()->addWidget(affinity);
  CheckBoxAffinityAll = Add(affinity, new QCheckBox("All CPUs"));
  CheckBoxAffinityAll->setObjectName("CheckBoxAffinityAll");
  // All eight CPU boxes are always made, and EditOptions later hides those the editor's view marks
  // absent. Their object names run CheckBoxAffinityCpu1 to CheckBoxAffinityCpu8.
  for (int n = 0; n < 8; ++n) {
    CheckBoxAffinityCpu[n] = Add(affinity, new QCheckBox(QString("CPU %1").arg(n + 1)));
    CheckBoxAffinityCpu[n]->setObjectName(QString("CheckBoxAffinityCpu%1").arg(n + 1));
  }
  operationsLayout->addWidget(operation, 0, 0);
  operationsLayout->addWidget(startup, 1, 0);
  operationsLayout->addWidget(shutdown, 2, 0);
  operationsLayout->addWidget(cpuUsage, 0, 1, 3, 1);
  PageControl1->addTab(operations, "Operations");

  auto* utility = new QWidget;
  auto* utilityLayout = new QVBoxLayout(utility);
  QGroupBox* colors = Group("COLORS", utility);
  colors->setToolTip("Click name to select function");
  ButtonColors = Add(colors, new QPushButton("Change Colors"));
  ButtonDefaultColors = Add(colors, new QPushButton("Set Default Colors"));
  RadioDefaultColorsGray = Add(colors, new QRadioButton("Grays"));
  RadioDefaultColorsQx = Add(colors, new QRadioButton("QX's"));
  RadioDefaultColorsZv = Add(colors, new QRadioButton("ZV's"));
  for (QRadioButton* scheme : {RadioDefaultColorsGray, RadioDefaultColorsQx, RadioDefaultColorsZv})
    scheme->setToolTip("Default Colors Have Lots of this color");
  // Grays is checked when the dialog is built. The default-colours button maps Grays to 0, QX's to
  // 1 and ZV's to 2.
  RadioDefaultColorsGray->setChecked(true);
  auto* factory = Group("FACTORY", utility);
  // The group is kept as PanelFactory so EditOptions can show or hide the whole FACTORY group as
  // the editor's view says.
  PanelFactory = factory;
  factory->layout()->addWidget(new QLabel("Fudge Factor VPP"));
  // The fudge factor buttons also serve as value displays: ShowOptions writes the current factor
  // into their text, and a click prompts for a new one.
  PanelFudgeFactorVpp = Add(factory, new QPushButton);
  factory->layout()->addWidget(new QLabel("Fudge Factor Db"));
  PanelFudgeFactorDb = Add(factory, new QPushButton);
  utilityLayout->addWidget(colors);
  utilityLayout->addWidget(factory);
  utilityLayout->addStretch(1);
  PageControl1->addTab(utility, "Utility");
  PageControl1->setCurrentIndex(1);
  layout->addLayout(Buttons(this, OKBtn, "OK", CancelBtn));

  // These controls report on toggled, which also fires for setChecked calls, so OperationChanged
  // drops the signals raised while a fill is under way. The two startup radios share a group, so
  // one click on either raises toggled on both.
  for (QAbstractButton* control : std::initializer_list<QAbstractButton*>{
           CheckBoxHardcopyBmp, CheckBoxDisableSpeaker, CheckBoxDataRateEntryBps, RadioLoadLastState,
           RadioLoadLastSetupFile, CheckBoxAlwaysSave})
    connect(control, &QAbstractButton::toggled, this, [this] { OperationChanged(); });
  // These report on clicked, which only the operator's clicks raise, not setChecked. Each lambda
  // passes its control so CpuChanged can tell a click on All CPUs from a click on a single CPU.
  for (QAbstractButton* control : std::initializer_list<QAbstractButton*>{
           RadioPriorityNormal, RadioPriorityHigh, RadioPriorityRealtime, CheckBoxAffinityAll})
    connect(control, &QAbstractButton::clicked, this, [this, control] { CpuChanged(control); });
  for (QCheckBox* box : CheckBoxAffinityCpu)
    connect(box, &QCheckBox::clicked, this, [this, box] { CpuChanged(box); });
  // The colour dialog edits the same live record and message target that EditOptions stored,
  // dereferencing record_ and messages_. It relies on the button being clicked only while
  // EditOptions has the dialog open.
  connect(ButtonColors, &QPushButton::clicked, this, [this] {
    TKx24UserColorDlg dialog(this);
    dialog.RunColorDialog(*record_, *messages_);
  });
  connect(ButtonDefaultColors, &QPushButton::clicked, this, [this] {
    // Nested conditionals turn the checked scheme radio into its index; neither QX's nor ZV's
    // checked means Grays, index 0.
    editor.SetDefaultColors(RadioDefaultColorsQx->isChecked()   ? 1
                            : RadioDefaultColorsZv->isChecked() ? 2
                                                                : 0);
  });
  // The prompt's text and limits come from the editor. A cancelled prompt leaves the factor
  // unchanged, but ShowOptions runs either way to redraw the button text.
  connect(PanelFudgeFactorVpp, &QPushButton::clicked, this, [this] {
    DoublePrompt prompt = editor.FudgeFactorVppPrompt();
    if (Ask(prompt)) editor.SetFudgeFactorVpp(prompt.value);
    ShowOptions();
  });
  connect(PanelFudgeFactorDb, &QPushButton::clicked, this, [this] {
    DoublePrompt prompt = editor.FudgeFactorDbPrompt();
    if (Ask(prompt)) editor.SetFudgeFactorDb(prompt.value);
    ShowOptions();
  });
  connect(OKBtn, &QPushButton::clicked, this, [this] { accept(); });
  connect(CancelBtn, &QPushButton::clicked, this, [this] { reject(); });
}

// Esc and a close from outside come here too: each is the Cancel button.
void TKx24OptionEditDlg::reject() {
  // The editor's Cancel runs before QDialog::reject ends exec, so it always comes before the
  // Finish call that follows exec in EditOptions.
  editor.Cancel();
  QDialog::reject();
}

void TKx24OptionEditDlg::EditOptions(kx24optionclass& options, bool factoryMode, WindowMessages& messages) {
  // Order matters here: record_ must be set before ShowOptions, which returns early while it is
  // null, and Begin must come before View.
  initialising_ = true;
  record_ = &options.Options;
  messages_ = &messages;
  editor.Begin(options, factoryMode, messages);
  refreshing_ = true;
  const OptionsDialogView view = editor.View();
  // The CPUs the editor's view marks absent keep their boxes, but those boxes are hidden.
  for (int n = 0; n < 8; ++n) CheckBoxAffinityCpu[n]->setVisible(view.cpuVisible[n]);
  PanelFactory->setVisible(view.factoryVisible);
  // The dialog always opens on the Operations page, whatever page was current before.
  PageControl1->setCurrentIndex(0);
  refreshing_ = false;
  ShowOptions();
  initialising_ = false;
  CentreDialogOnScreen(this);
  exec();
  // Finish runs after both outcomes; a cancel has already reached the editor through reject by
  // then.
  editor.Finish();
}

void TKx24OptionEditDlg::ShowOptions() {
  // This is a re-entry guard. The setChecked calls below raise toggled, which leads to
  // OperationChanged and then back here, and refreshing_ stops that loop. A null record_ means
  // EditOptions has not started the dialog yet.
  if (refreshing_ || record_ == nullptr) return;
  refreshing_ = true;
  const OptionsDialogView view = editor.View();
  RadioPriorityNormal->setChecked(view.priority == OptionsDialogView::Normal);
  RadioPriorityHigh->setChecked(view.priority == OptionsDialogView::High);
  RadioPriorityRealtime->setChecked(view.priority == OptionsDialogView::RealTime);
  // The CPU boxes and All CPUs come from the editor's answer, so after a click the editor may have
  // changed boxes other than the one clicked.
  for (int n = 0; n < 8; ++n) CheckBoxAffinityCpu[n]->setChecked(view.cpu[n]);
  CheckBoxAffinityAll->setChecked(view.allCpus);
  CheckBoxHardcopyBmp->setChecked(view.hardcopyBmp);
  CheckBoxDisableSpeaker->setChecked(view.disableSpeaker);
  CheckBoxDataRateEntryBps->setChecked(view.dataRateBps);
  RadioLoadLastState->setChecked(view.loadLastState);
  RadioLoadLastSetupFile->setChecked(view.loadLastSetupFile);
  CheckBoxAlwaysSave->setChecked(view.alwaysSave);
  PanelFudgeFactorVpp->setText(Text(view.fudgeVpp));
  PanelFudgeFactorDb->setText(Text(view.fudgeDb));
  refreshing_ = false;
}

void TKx24OptionEditDlg::OperationChanged() {
  // initialising_ covers the first fill in EditOptions, and refreshing_ covers every fill
  // ShowOptions makes.
  if (initialising_ || refreshing_) return;
  // All six operation settings go to the editor together, read from the widgets' current state,
  // not only the one that toggled.
  editor.SetOperations(CheckBoxHardcopyBmp->isChecked(), CheckBoxDisableSpeaker->isChecked(),
                       CheckBoxDataRateEntryBps->isChecked(), RadioLoadLastState->isChecked(),
                       RadioLoadLastSetupFile->isChecked(), CheckBoxAlwaysSave->isChecked());
  ShowOptions();
}

void TKx24OptionEditDlg::CpuChanged(QObject* sender) {
  // Only refreshing_ is checked, because the fill's setChecked calls never raise clicked.
  if (refreshing_) return;
  bool cpu[8];
  for (int n = 0; n < 8; ++n) cpu[n] = CheckBoxAffinityCpu[n]->isChecked();
  // Normal priority is implied when neither High nor Real Time is checked. The fourth argument
  // compares the sender's object name with the one set in the constructor. For example, a click on
  // CPU 3 passes false there, along with All CPUs' current state.
  editor.SetCpuUsage(RadioPriorityHigh->isChecked(), RadioPriorityRealtime->isChecked(), cpu,
                     sender->objectName() == "CheckBoxAffinityAll", CheckBoxAffinityAll->isChecked());
  ShowOptions();
}

// ---- Display colours -----------------------------------------------------------------------

TKx24UserColorDlg::TKx24UserColorDlg(QWidget* owner) : QDialog(owner) {
  SetDialogLook(this, "Display Colors");
  setToolTip("Click on a panel or a label to change the color");
  auto* layout = new QVBoxLayout(this);
  auto* app = new QWidget(this);
  app->setObjectName("PanelApp");
  auto* grid = new QGridLayout(app);
  grid->addWidget(new QLabel("Main Area"), 0, 0, 1, 3);
  const char* titles[] = {"Main", "Status", "Setup"};
  // Each of the three areas, Main, Status and Setup, gets a raised panel holding a Labels label
  // and a Data label, with its title above it.
  for (int area = 0; area < 3; ++area) {
    grid->addWidget(new QLabel(titles[area]), 1, area);
    auto* panel = new QFrame(app);
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    panel->setMinimumSize(110, 60);
    auto* panelLayout = new QVBoxLayout(panel);
    auto* labels = new QLabel("Labels", panel);
    auto* values = new QLabel("Data", panel);
    panelLayout->addWidget(labels);
    panelLayout->addWidget(values);
    grid->addWidget(panel, 2, area);
    // Sample holds three widgets per area, panel first. For example, area 1 (Status) fills
    // Sample[3] with the panel, Sample[4] with its Labels label and Sample[5] with its Data label.
    const size_t first = 3 * static_cast<size_t>(area);
    Sample[first] = panel;
    Sample[first + 1] = labels;
    Sample[first + 2] = values;
  }
  // Frames and labels have no click signal, so presses on the samples are caught in eventFilter.
  for (QWidget* sample : Sample) sample->installEventFilter(this);
  layout->addWidget(app);
  layout->addLayout(Buttons(this, OKBtn, "Accept", CancelBtn));
  connect(OKBtn, &QPushButton::clicked, this, [this] { accept(); });
  connect(CancelBtn, &QPushButton::clicked, this, [this] { reject(); });
}

void TKx24UserColorDlg::RunColorDialog(OptionsRecord& record, WindowMessages& messages) {
  // Accept keeps the colours the editor stored during the run. Any other close, including Esc,
  // calls the editor's Cancel.
  editor.Begin(record, messages);
  ShowColors();
  CentreDialogOnScreen(this);
  if (exec() == QDialog::Accepted) return;
  editor.Cancel();
}

void TKx24UserColorDlg::ShowColors() {
  for (int index = 0; index < kColorCount; ++index)
    Paint(Sample[index], index % 3 == 0 ? QPalette::Window : QPalette::WindowText, editor.Color(index));
  update();
}

bool TKx24UserColorDlg::eventFilter(QObject* watched, QEvent* event) {
  // Only mouse presses are handled here, and every other event goes to the default filter.
  if (event->type() != QEvent::MouseButtonPress) return QDialog::eventFilter(watched, event);
  for (int index = 0; index < kColorCount; ++index) {
    if (watched != Sample[index]) continue;
    int32_t color = editor.Color(index);
    // The editor's current colour seeds the picker. A cancelled pick stores nothing, but the
    // samples are repainted either way and the press is consumed.
    if (PromptColor(this, color)) editor.StoreColor(index, color);
    ShowColors();
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

// ---- Hardware configuration ----------------------------------------------------------------

TKx24HwCfgMgrEditorDlg::TKx24HwCfgMgrEditorDlg(QWidget* owner) : QDialog(owner) {
  SetDialogLook(this, "Hardware Configuration");
  auto* layout = new QVBoxLayout(this);
  auto* enables = new QWidget(this);
  enables->setObjectName("PanelEnables");
  enables->setToolTip("Right Click to change number of cards to simulate");
  // The panel asks for a custom context menu, so a right click on it raises
  // customContextMenuRequested and pops up the one-item menu built below.
  enables->setContextMenuPolicy(Qt::CustomContextMenu);
  auto* grid = new QGridLayout(enables);
  grid->addWidget(new QLabel("Card Simulation"), 0, 0, 1, 2);
  auto* simulate = new QGroupBox(enables);
  auto* simulateGrid = new QGridLayout(simulate);
  simulateGrid->addWidget(new QLabel("Sim"), 0, 0);
  simulateGrid->addWidget(new QLabel("Num Sim"), 0, 1);
  simulateGrid->addWidget(new QLabel("Cards"), 0, 2);
  CheckBoxKx24Sim = new QCheckBox(simulate);
  LabelSimKx24 = new QLabel("XX", simulate);
  simulateGrid->addWidget(CheckBoxKx24Sim, 1, 0);
  simulateGrid->addWidget(LabelSimKx24, 1, 1);
  auto* detected = new QGroupBox(enables);
  auto* detectedGrid = new QGridLayout(detected);
  detectedGrid->addWidget(new QLabel("Num Detected Cards"), 0, 0, 1, 2);
  detectedGrid->addWidget(new QLabel("KX-24"), 1, 0);
  LabelDetectedKx24 = new QLabel("XX", detected);
  detectedGrid->addWidget(LabelDetectedKx24, 1, 1);
  grid->addWidget(simulate, 1, 0);
  grid->addWidget(detected, 1, 1);
  layout->addWidget(enables);
  layout->addLayout(Buttons(this, OKBtn, "Accept", CancelBtn));

  auto* popup = new QMenu(this);
  MenuNumKX24CardstoSimulate = popup->addAction("Num KX-24 Cards to Simulate");
  connect(enables, &QWidget::customContextMenuRequested, this,
          [enables, popup](const QPoint& at) { popup->popup(enables->mapToGlobal(at)); });
  connect(MenuNumKX24CardstoSimulate, &QAction::triggered, this, [this] {
    // The count prompt comes from the editor. A cancelled prompt leaves the number unchanged, and
    // Refresh redraws either way.
    IntPrompt prompt = editor.NumberPrompt();
    if (Ask(prompt)) editor.SetNumber(prompt.value);
    Refresh();
  });
  connect(CheckBoxKx24Sim, &QCheckBox::clicked, this, [this](bool checked) {
    // clicked carries the box's new state. After the editor has handled it, Refresh shows
    // editor.editedSimulate, whatever the box itself now says.
    if (refreshing_ || initialising_) return;
    editor.SimulationClicked(checked);
    Refresh();
  });
  connect(OKBtn, &QPushButton::clicked, this, [this] { accept(); });
  connect(CancelBtn, &QPushButton::clicked, this, [this] { reject(); });
}

bool TKx24HwCfgMgrEditorDlg::Execute(const kx24::HardwareModes& running, int detectedCards) {
  initialising_ = true;
  editor.Begin(running, detectedCards);
  Refresh();
  initialising_ = false;
  CentreDialogOnScreen(this);
  // Whether the operator accepted goes to Finish, and Finish's answer is returned, so the editor
  // decides whether anything changed.
  return editor.Finish(exec() == QDialog::Accepted);
}

void TKx24HwCfgMgrEditorDlg::Refresh() {
  // This guard keeps a Refresh started from inside another Refresh from running a second fill.
  if (refreshing_) return;
  refreshing_ = true;
  CheckBoxKx24Sim->setChecked(editor.editedSimulate);
  LabelSimKx24->setText(Text(FixedText(3, 0, editor.editedNumber)));
  LabelDetectedKx24->setText(Text(FixedText(2, 0, editor.detected)));
  refreshing_ = false;
}

// ---- About box -----------------------------------------------------------------------------

TVeskBorAboutBoxForm::TVeskBorAboutBoxForm(QWidget* owner) : QDialog(owner) {
  SetDialogLook(this, "About");
  // The about box is kept above the program's other windows.
  setWindowFlag(Qt::WindowStaysOnTopHint);
  auto* layout = new QVBoxLayout(this);
  auto* panel = new QFrame(this);
  panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  auto* grid = new QGridLayout(panel);
  auto* icon = new QLabel(panel);
  icon->setObjectName("ProgramIcon");
  // The icon is the style's standard computer icon at 48 by 48 pixels, and it spans the first
  // three grid rows.
  icon->setPixmap(style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(48, 48));
  grid->addWidget(icon, 0, 0, 3, 1);
  ProductName = new QLabel(panel);
  Version = new QLabel(panel);
  grid->addWidget(ProductName, 0, 1);
  grid->addWidget(Version, 1, 1);
  // The maker's lines: neutral texts of the program's own.
  grid->addWidget(new QLabel("Copyright (c) the KX-24 converter card makers. All rights reserved.", panel), 3,
                  0, 1, 2);
  grid->addWidget(new QLabel("Address: see the documentation that came with your cards", panel), 4, 0, 1, 2);
  grid->addWidget(new QLabel("Telephone: see your support contract", panel), 5, 0, 1, 2);
  grid->addWidget(new QLabel("Web: see your support contract", panel), 6, 0, 1, 2);
  LabelComments = new QLabel(panel);
  grid->addWidget(LabelComments, 7, 0, 1, 2);
  ButtonViewLogs = new QPushButton("View Logs", panel);
  grid->addWidget(ButtonViewLogs, 8, 1);
  layout->addWidget(panel);
  OKButton = new QPushButton("OK", this);
  layout->addWidget(OKButton, 0, Qt::AlignCenter);
  // Return closes the box; it never starts the log viewer.
  ButtonViewLogs->setAutoDefault(false);
  // With autoDefault off on View Logs, only OK is the default button.
  OKButton->setDefault(true);
  connect(OKButton, &QPushButton::clicked, this, [this] { accept(); });
  connect(ButtonViewLogs, &QPushButton::clicked, this, [this] { ViewLogs(); });
}

// StopProgram is given the viewer's handle here as well as after each run of the box.
TVeskBorAboutBoxForm::~TVeskBorAboutBoxForm() { StopProgram(viewer); }

void TVeskBorAboutBoxForm::ShowAboutBox(const std::string& name, const std::string& version,
                                        const std::string& logName, const std::string& logFolder,
                                        const std::string& comment) {
  // The log name and folder are kept for ViewLogs, which runs while the exec below is open.
  logFolder_ = logFolder;
  logName_ = logName;
  ProductName->setText(Text(name));
  Version->setText(Text("Version " + version));
  LabelComments->setText(Text("Comments : " + comment));
  // An empty comment hides the comment line instead of showing a bare "Comments : " label.
  LabelComments->setVisible(!comment.empty());
  CentreDialogOnScreen(this);
  raise();
  exec();
  StopProgram(viewer);
}

void TVeskBorAboutBoxForm::ViewLogs() {
  raise();
  // The log file is logName_ with ".log" added, joined onto logFolder_ and then resolved. For
  // example, a name of errors gives errors.log in that folder.
  StartLogViewer(platform::ResolvePath(platform::JoinPath(logFolder_, logName_ + ".log")), viewer);
}
