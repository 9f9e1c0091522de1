// ViewLogs.exe: shows a log file read-only and follows it as it grows.
// Usage: ViewLogs.exe LOGFILE
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTimer>

namespace {

class LogView : public QMainWindow {
 public:
  explicit LogView(const QString& path) : path_(path) {
    setWindowTitle("ViewLogs - " + QFileInfo(path).fileName());
    text_ = new QPlainTextEdit(this);
    text_->setReadOnly(true);
    text_->setLineWrapMode(QPlainTextEdit::NoWrap);
    text_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    setCentralWidget(text_);
    resize(900, 600);
    Reload();
    auto* timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, [this] { Reload(); });
    timer->start(1000);
  }

 private:
  void Reload() {
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly)) {
      text_->setPlainText("Cannot open " + path_);
      return;
    }
    const QByteArray bytes = file.readAll();
    if (bytes == shown_) return;
    const bool atEnd = text_->verticalScrollBar()->value() == text_->verticalScrollBar()->maximum();
    shown_ = bytes;
    QString content = QString::fromLocal8Bit(bytes);
    content.replace("\r\n", "\n");
    text_->setPlainText(content);
    if (atEnd) text_->verticalScrollBar()->setValue(text_->verticalScrollBar()->maximum());
  }

  QString path_;
  QByteArray shown_;
  QPlainTextEdit* text_;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  LogView view(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString());
  view.show();
  return application.exec();
}
