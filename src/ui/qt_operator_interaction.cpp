/*
 * Carries out operator interaction through Qt: message boxes, a text prompt, colour and file
 * pickers, the wait cursor and the beep. Each call runs a modal Qt dialog on the stack and turns
 * its result into the program's own types. std::nullopt stands for a cancelled or empty choice.
 * Strings go in through Text and come back through toLocal8Bit, and colours pass through ToQColor
 * and FromQColor.
 */
#include "ui/qt_operator_interaction.h"

#include <algorithm>

#include <QApplication>
#include <QColorDialog>
#include <QFileDialog>
#include <QFontMetrics>
#include <QInputDialog>
#include <QMessageBox>

#include "ui/qt_text.h"

namespace {

// The owner arrives as an opaque pointer and is taken to be a QWidget, or null, which gives the
// dialog no parent.
QWidget* OwnerWindow(void* owner) { return static_cast<QWidget*>(owner); }

}  // namespace

// Colours are packed with red in the low byte, then green, then blue, and the top byte is ignored.
// For example, 0x00FF8040 gives red 0x40, green 0x80 and blue 0xFF.
QColor ToQColor(int32_t color) { return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF); }

// This is the inverse of ToQColor, so the top byte of the result is always zero.
int32_t FromQColor(const QColor& color) { return color.red() | (color.green() << 8) | (color.blue() << 16); }

void QtOperatorInteraction::ShowMessage(const std::string& caption, const std::string& text, BoxIcon icon) {
  // Any icon other than Error or Warning is shown as Information.
  const QMessageBox::Icon shown = icon == BoxIcon::Error     ? QMessageBox::Critical
                                  : icon == BoxIcon::Warning ? QMessageBox::Warning
                                                             : QMessageBox::Information;
  QMessageBox box(shown, Text(caption), Text(text), QMessageBox::Ok);
  box.exec();
}

void QtOperatorInteraction::ShowPlainMessage(const std::string& text) {
  QMessageBox box(QMessageBox::NoIcon, QApplication::applicationName(), Text(text), QMessageBox::Ok);
  box.exec();
}

// Each true call pushes one override cursor onto Qt's stack and each false call pops one, so calls
// must come in pairs.
void QtOperatorInteraction::SetWaitCursor(bool waiting) {
  if (waiting)
    QApplication::setOverrideCursor(Qt::WaitCursor);
  else
    QApplication::restoreOverrideCursor();
}

std::optional<std::string> QtOperatorInteraction::AskText(const std::string& caption,
                                                          const std::string& prompt,
                                                          const std::string& initialText) {
  QInputDialog dialog;
  dialog.setWindowTitle(Text(caption));
  dialog.setLabelText(Text(prompt));
  dialog.setTextValue(Text(initialText));
  // The caption carries the allowed range: the title bar must show it whole, beside the frame's
  // icon and buttons.
  QFont titleFont = dialog.font();
  titleFont.setBold(true);
  // 160 pixels are added for the frame's icon and buttons, and the dialog widens only when that
  // total exceeds its natural width.
  const int titleWidth = QFontMetrics(titleFont).horizontalAdvance(dialog.windowTitle()) + 160;
  dialog.resize(std::max(titleWidth, dialog.sizeHint().width()), dialog.sizeHint().height());
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.textValue().toLocal8Bit().toStdString();
}

std::optional<int32_t> QtOperatorInteraction::AskColor(void* owner, int32_t color) {
  const QColor chosen = QColorDialog::getColor(ToQColor(color), OwnerWindow(owner));
  // An invalid colour means the picker was cancelled.
  if (!chosen.isValid()) return std::nullopt;
  return FromQColor(chosen);
}

std::optional<std::string> QtOperatorInteraction::AskFileName(const FileDialogRequest& request) {
  // The filter text names its pattern already ("File Type (*.Kx24)"), as the toolkit's filters do.
  QFileDialog dialog(OwnerWindow(request.owner), Text(request.title), Text(request.initialFolder),
                     Text(request.filterText));
  dialog.setAcceptMode(request.kind == FileDialogKind::Open ? QFileDialog::AcceptOpen
                                                            : QFileDialog::AcceptSave);
  // AnyFile allows a name that does not exist yet, even in Open mode. DontConfirmOverwrite skips
  // the toolkit's own overwrite question.
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setOption(QFileDialog::DontConfirmOverwrite);
  // The default suffix is appended when the chosen name has none.
  dialog.setDefaultSuffix(Text(request.extension));
  dialog.selectFile(Text(request.proposedName));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return dialog.selectedFiles().first().toLocal8Bit().toStdString();
}

void QtOperatorInteraction::SystemBeep() { QApplication::beep(); }

BoxAnswer QtOperatorInteraction::AskYesNoCancel(const std::string& caption, const std::string& text) {
  QMessageBox box(QMessageBox::Question, Text(caption), Text(text),
                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
  switch (box.exec()) {
    case QMessageBox::Yes:
      return BoxAnswer::Yes;
    case QMessageBox::No:
      return BoxAnswer::No;
    // Cancel, Esc and closing the box from its frame all fall here and count as Cancel.
    default:
      return BoxAnswer::Cancel;
  }
}
