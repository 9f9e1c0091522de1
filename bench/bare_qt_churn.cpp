// The anchor for the window churn: a bare Qt Widgets program with the program's menu bar
// (System, two disabled spacers, View, a spacer, Setup > Card Setup > one item per card) whose
// card items show one window per card, made on first use and hidden, not destroyed, by its close
// box, as the program's card setup windows are. Each window holds a File menu, a status strip with
// two buttons and two channel areas of labels, a toggle button and a scroll bar.
// Usage: bare_qt_churn [CARDS]
#include <memory>
#include <vector>

#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollBar>

namespace {

class CardWindow : public QMainWindow {
 public:
  explicit CardWindow(int card) {
    setWindowTitle(QString("Bare Card %1 Setup").arg(card + 1));
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    QMenu* file = menuBar()->addMenu("File");
    file->addAction("Save");
    file->addAction("Save As");
    file->addAction("Recall");
    auto* client = new QWidget(this);
    setCentralWidget(client);
    auto* status = new QLabel("Notice::", client);
    status->setGeometry(2, 0, 214, 20);
    (new QPushButton("Reset", client))->setGeometry(222, 2, 58, 16);
    (new QPushButton("Reload FPGA", client))->setGeometry(286, 1, 80, 19);
    for (int channel = 0; channel < 2; ++channel) {
      auto* area = new QFrame(client);
      area->setGeometry(2, 25 + channel * 161, 365, 156);
      area->setFrameStyle(QFrame::Panel | QFrame::Raised);
      for (int row = 0; row < 6; ++row) {
        new QLabel(QString("Label %1").arg(row), area);
        (new QLabel(QString("%1.0").arg(row * 1000), area))->move(100, 4 + row * 20);
      }
      auto* mode = new QPushButton("Downconvert", area);
      mode->setCheckable(true);
      mode->setGeometry(200, 20, 78, 20);
      auto* scale = new QScrollBar(Qt::Horizontal, area);
      scale->setRange(10, 40);
      scale->setGeometry(200, 60, 150, 12);
    }
    resize(381, 370);
    move(400 + 30 * card, 100 + 30 * card);
  }

 protected:
  void closeEvent(QCloseEvent* event) override {
    event->ignore();
    hide();
  }
};

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  const int cards = argc > 1 ? std::max(1, std::atoi(argv[1])) : 6;
  QMainWindow main;
  main.setWindowTitle("Bare churn anchor");
  QMenu* system = main.menuBar()->addMenu("System");
  system->addAction("Options");
  for (int i = 0; i < 2; ++i) main.menuBar()->addAction("   ")->setEnabled(false);
  main.menuBar()->addMenu("View")->addAction("Error Logs");
  main.menuBar()->addAction("   ")->setEnabled(false);
  QMenu* cardSetup = main.menuBar()->addMenu("Setup")->addMenu("Card Setup");
  std::vector<std::unique_ptr<CardWindow>> windows(cards);
  for (int card = 0; card < cards; ++card) {
    QObject::connect(cardSetup->addAction(QString("KX-24 Group %1").arg(card + 1)), &QAction::triggered,
                     [&, card] {
                       if (!windows[card]) windows[card] = std::make_unique<CardWindow>(card);
                       windows[card]->show();
                       windows[card]->raise();
                     });
  }
  main.resize(675, 120);
  main.move(20, 20);
  main.show();
  return QApplication::exec();
}
