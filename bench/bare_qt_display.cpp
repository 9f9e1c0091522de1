// The anchor for the idle cost on a real display: a bare Qt Widgets program shaped like ours.
// It shows WINDOWS top-level windows (default 7: a main window and six card setup windows) with
// twelve labels each, runs a 10 ms timer, sets every label to the text it already shows every
// 0.2 s, and shows a clock with milliseconds in its first window's caption. The windows take the
// client sizes of the program's main and card setup windows: the toolkit keeps a backing store of
// each window's area in memory shared with the X server, and that counts in the peak RSS compared.
// Usage: bare_qt_display [WINDOWS]
#include <memory>
#include <vector>

#include <QApplication>
#include <QDateTime>
#include <QGridLayout>
#include <QLabel>
#include <QMainWindow>
#include <QSize>
#include <QTimer>

namespace {
// Client sizes of the program's windows as the X server reports them (xwininfo) on Xvfb with openbox.
constexpr QSize kMainWindowSize(673, 165);
constexpr QSize kCardWindowSize(381, 199);
}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  std::vector<std::unique_ptr<QMainWindow>> windows;
  std::vector<QLabel*> labels;
  for (int w = 0; w < count; ++w) {
    auto window = std::make_unique<QMainWindow>();
    auto* client = new QWidget;
    auto* grid = new QGridLayout(client);
    for (int l = 0; l < 12; ++l) {
      auto* label = new QLabel(QString("Label %1 of window %2").arg(l).arg(w));
      grid->addWidget(label, l / 2, l % 2);
      labels.push_back(label);
    }
    window->setCentralWidget(client);
    window->setWindowTitle(QString("Window %1").arg(w));
    window->resize(w == 0 ? kMainWindowSize : kCardWindowSize);
    window->move(20 + 40 * w, 20 + 30 * w);
    window->show();
    windows.push_back(std::move(window));
  }
  QTimer master;
  int ticks = 0;
  QObject::connect(&master, &QTimer::timeout, [&] {
    if (++ticks % 20 != 0) return;
    for (QLabel* label : labels) label->setText(label->text());
    windows.front()->setWindowTitle("Bare  " + QDateTime::currentDateTime().toString("hh:mm:ss.zzz"));
  });
  master.start(10);
  return application.exec();
}
