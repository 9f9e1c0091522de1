// ViewLogs.exe: shows a log file read-only, follows it as it grows or is replaced by a new run's
// log, and finds text in it. Usage: ViewLogs.exe LOGFILE
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Shows the file in a read-only, unwrapped, fixed-width view above a find bar, and rereads the
// whole file every second.
class LogView : public QMainWindow {
 public:
  explicit LogView(const QString& path) : path_(path) {
    setWindowTitle("ViewLogs - " + (path.isEmpty() ? QString("(no file named)") : path));
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    text_ = new QPlainTextEdit(central);
    text_->setReadOnly(true);
    text_->setLineWrapMode(QPlainTextEdit::NoWrap);
    text_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    layout->addWidget(text_);
    auto* findBar = new QHBoxLayout;
    findBar->addWidget(new QLabel("Find:", central));
    find_ = new QLineEdit(central);
    findBar->addWidget(find_);
    auto* next = new QPushButton("Find Next", central);
    findBar->addWidget(next);
    status_ = new QLabel(central);
    findBar->addWidget(status_, 1);
    layout->addLayout(findBar);
    setCentralWidget(central);
    resize(900, 600);

    connect(find_, &QLineEdit::returnPressed, this, [this] { FindNext(); });
    connect(next, &QPushButton::clicked, this, [this] { FindNext(); });
    // The platform Find shortcut only focuses and selects the search field, while Enter and the
    // button run the search.
    auto* shortcut = new QShortcut(QKeySequence::Find, this);
    connect(shortcut, &QShortcut::activated, this, [this] {
      find_->setFocus();
      find_->selectAll();
    });
    // The first load runs before the timer starts, so the window opens with content rather than a
    // second later.
    Reload();
    auto* timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, [this] { Reload(); });
    timer->start(1000);
  }

 private:
  void Reload() {
    QFile file(path_);
    if (!file.exists() || !file.open(QIODevice::ReadOnly)) {
      const QString message = "The log file " + path_ + " does not exist (or cannot be read).";
      if (text_->toPlainText() != message) text_->setPlainText(message);
      // Clearing shown_ makes the next successful read replace this message instead of appending
      // to it.
      shown_.clear();
      return;
    }
    const QByteArray bytes = file.readAll();
    // Identical bytes return early, so polling an unchanged file leaves cursor, selection and
    // scroll position alone.
    if (bytes == shown_) return;
    QScrollBar* scroll = text_->verticalScrollBar();
    // Only a view already scrolled to the bottom keeps following new text, and a view scrolled
    // higher stays where it is.
    const bool followEnd = scroll->value() == scroll->maximum();
    // A shorter file is a new run's log: show it whole. A longer one grew: append the new part.
    if (!shown_.isEmpty() && bytes.startsWith(shown_)) {
      text_->moveCursor(QTextCursor::End);
      text_->insertPlainText(Text(bytes.mid(shown_.size())));
    } else {
      text_->setPlainText(Text(bytes));
    }
    shown_ = bytes;
    if (followEnd) scroll->setValue(scroll->maximum());
  }

  // Decodes with the local 8-bit codec and removes carriage returns, so CRLF line ends become
  // plain newlines.
  static QString Text(const QByteArray& bytes) {
    QString text = QString::fromLocal8Bit(bytes);
    text.remove('\r');
    return text;
  }

  void FindNext() {
    const QString wanted = find_->text();
    if (wanted.isEmpty()) return;
    // The search runs forward from the current cursor and selects a match. On failure the cursor
    // moves to the start for one more try, and the status then tells a wrapped match from no
    // match.
    if (text_->find(wanted)) {
      status_->clear();
      return;
    }
    text_->moveCursor(QTextCursor::Start);  // wrap around once
    status_->setText(text_->find(wanted) ? "Wrapped to the top" : "\"" + wanted + "\" not found");
  }

  QString path_;
  QByteArray shown_;
  QPlainTextEdit* text_;
  QLineEdit* find_;
  QLabel* status_;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  // With no argument the path is empty, so the title says no file is named and every reload shows
  // the cannot-read message.
  LogView view(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString());
  view.show();
  return application.exec();
}
