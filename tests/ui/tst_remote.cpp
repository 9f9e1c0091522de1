// Remote control inside the program: a remote change shows in the open card setup window with its
// edited mark; the server's limits; lines wait while a dialog runs and are answered in order.
#include <sys/socket.h>

#include <QDialog>
#include <QLabel>
#include <QTcpSocket>
#include <QtTest>

#include "hardware/hardware_modes.h"
#include "hardware/kx24rtlmgrclass.h"
#include "station/remote_server.h"
#include "station/station.h"
#include "test_support/simulation.h"
#include "test_support/ui_test_support.h"
#include "ui/main_form.h"
#include "ui/setup_channel_form.h"
#include "ui/setup_main_form.h"

namespace {

// A client of the test's own, line by line.
// Loopback holds all of 127.0.0.0/8: a client may come from a client address of its own.
struct Client {
  explicit Client(quint16 port, const char* from = nullptr) {
    if (from != nullptr) socket.bind(QHostAddress(QString::fromLatin1(from)));
    socket.connectToHost("127.0.0.1", port);
  }
  bool Connected() {
    return socket.state() == QAbstractSocket::ConnectedState || socket.waitForConnected(2000);
  }
  void Send(const QByteArray& line) {
    socket.write(line);
    socket.flush();
  }
  QByteArray Answer() {
    QElapsedTimer waited;
    waited.start();
    while (!socket.canReadLine() && waited.elapsed() < 3000) QTest::qWait(10);
    return socket.readLine().trimmed();
  }
  QTcpSocket socket;
};

}  // namespace

class TestRemote : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    sandbox = std::make_unique<ProgramSandbox>();
    WriteSimulationFile(sandbox->folder, 2);
    InstallOperatorInteraction(&answers);
  }

  void cleanup() {
    if (form) station->CloseAndWait();
    form.reset();
    station.reset();
    InstallOperatorInteraction(nullptr);
    sandbox.reset();
  }

  void aRemoteChangeShowsInTheOpenWindow() {
    Start("127.0.0.1", "");
    form->Logic().OpenCardSetupWindow(0);
    auto* window = dynamic_cast<TDG_SetupMainForm*>(form->Logic().Window(CardWindow::CardSetup, 0));
    QVERIFY(window != nullptr);
    QTRY_VERIFY(!window->windowTitle().startsWith("* "));
    Client client(station->Remote()->Port());
    QVERIFY(client.Connected());
    client.Send("CARD1:CHAN1:FREQ 4.8 MHZ;FREQ?\n");
    QCOMPARE(client.Answer(), QByteArray("4800000"));
    QTRY_COMPARE_WITH_TIMEOUT(window->ChannelPanel(0)->PanelInOutFreq->text(), QString("4800.0"), 200);
    QVERIFY(window->windowTitle().startsWith("* "));  // the edited mark
    client.Send("CARD1:SET:SAVE \"REMOTE1\"\n*OPC?\n");
    QCOMPARE(client.Answer(), QByteArray("1"));
    QTRY_VERIFY(!window->windowTitle().startsWith("* "));
    QVERIFY(window->windowTitle().endsWith("REMOTE1"));
  }

  void limitsOfTheServer_data() {
    QTest::addColumn<QString>("settings");
    QTest::addColumn<int>("first");   // clients 127.0.0.1 may have
    QTest::addColumn<int>("second");  // then clients 127.0.0.2 may have
    QTest::newRow("default: 8 in all, 4 from one address") << "" << 4 << 4;
    QTest::newRow("from the settings file") << "MaxClients=3\r\n" << 3 << 0;
    QTest::newRow("per address from the settings file") << "MaxClientsPerAddress=2\r\n" << 2 << 2;
  }

  // Every connection counts from its accept; past a limit, of all clients or of one address, a
  // client reads why before an orderly close, and the clients of other addresses are still served.
  void limitsOfTheServer() {
    QFETCH(QString, settings);
    QFETCH(int, first);
    QFETCH(int, second);
    Start("127.0.0.1", "", settings.toStdString());
    const quint16 port = station->Remote()->Port();
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < first + second; ++i) {
      clients.push_back(std::make_unique<Client>(port, i < first ? "127.0.0.1" : "127.0.0.2"));
      QVERIFY(clients.back()->Connected());
    }
    const size_t expected = static_cast<size_t>(first) + static_cast<size_t>(second);
    QTRY_COMPARE(station->Remote()->Connections(), expected);
    for (const char* from : {"127.0.0.1", "127.0.0.2"}) {
      Client refused(port, from);
      refused.Connected();
      // The refused client reads why before the orderly close: not to be taken for a crash.
      QCOMPARE(refused.Answer(), QByteArray("-310,\"System error;too many clients\""));
      QTRY_VERIFY(refused.socket.state() == QAbstractSocket::UnconnectedState);
    }
    QCOMPARE(station->Remote()->Connections(), expected);
    // No line end within 4 KiB: the message is dropped up to its LF, and the session goes on.
    clients[0]->Send(QByteArray(5000, 'A') + "*IDN?\nSYST:ERR?;*ESR?\n");
    QCOMPARE(clients[0]->Answer(), QByteArray("-363,\"Input buffer overrun\";8"));
    QCOMPARE(station->Remote()->Connections(), expected);
    const std::string log = sandbox->folder.Read("SYSTEM/ERLOGS/Kx24UDCvt.Log");
    QVERIFY(log.find("refused: too many clients") != std::string::npos);
  }

  // One address that holds its places with lines it never ends: its fifth client is refused, a
  // client of another address is served, and the unfinished lines close their connections.
  void unfinishedLinesDoNotHoldTheirPlaces() {
    Start("127.0.0.1", "");
    const quint16 port = station->Remote()->Port();
    std::vector<std::unique_ptr<Client>> holders;
    for (int i = 0; i < 4; ++i) {
      holders.push_back(std::make_unique<Client>(port, "127.0.0.1"));
      QVERIFY(holders.back()->Connected());
      holders.back()->Send("*ID");
    }
    QTRY_COMPARE(station->Remote()->Connections(), size_t(4));
    Client fifth(port, "127.0.0.1");
    fifth.Connected();
    QCOMPARE(fifth.Answer(), QByteArray("-310,\"System error;too many clients\""));
    Client other(port, "127.0.0.2");
    QVERIFY(other.Connected());
    other.Send("*IDN?\n");
    QCOMPARE(other.Answer(), QByteArray("KX-24,Kx24UDCvt,0,2.12"));
    for (auto& holder : holders) holder->Send("N");  // a byte now and then: the line is still unfinished
    const auto closed = [&holders] {
      return std::all_of(holders.begin(), holders.end(), [](const auto& holder) {
        return holder->socket.state() == QAbstractSocket::UnconnectedState;
      });
    };
    QTRY_VERIFY_WITH_TIMEOUT(closed(), RemoteServer::kUnfinishedLineMs + 10000);
    QCOMPARE(station->Remote()->Connections(), size_t(1));
    QVERIFY(sandbox->folder.Read("SYSTEM/ERLOGS/Kx24UDCvt.Log").find("left a line unfinished too long") !=
            std::string::npos);
  }

  // A client that sends queries and never reads its answers is dropped before it fills the memory;
  // one that drops mid-line leaves nothing behind.
  void clientsThatDoNotReadOrDropMidLine() {
    Start("127.0.0.1", "");
    const quint16 port = station->Remote()->Port();
    {
      Client silent(port);
      QVERIFY(silent.Connected());
      silent.socket.setReadBufferSize(1);
      // Queries until the answers have filled both ends' socket buffers and the program's limit.
      const auto dropped = [&] {
        return sandbox->folder.Read("SYSTEM/ERLOGS/Kx24UDCvt.Log").find("does not read its answers") !=
               std::string::npos;
      };
      for (int batch = 0; batch < 100 && !dropped(); ++batch) {
        if (silent.socket.state() == QAbstractSocket::ConnectedState)
          silent.Send(QByteArray("*IDN?\n").repeated(50000));
        QTest::qWait(100);
      }
      QTRY_VERIFY_WITH_TIMEOUT(dropped(), 10000);
    }
    {
      Client dropping(port);
      QVERIFY(dropping.Connected());
      dropping.Send("CARD1:CHAN1:FREQ 48");
      dropping.socket.abort();
    }
    QTRY_COMPARE(station->Remote()->Connections(), size_t(0));
    QCOMPARE(station->Parts().Rtl24Mgr->CardSetupOf(0)->UDConverter[0].CarrierOutHz,
             70000000.0);  // half a line: nothing
    {
      // Whole lines and then the end of what it sends: they are carried out and answered.
      Client closing(port);
      QVERIFY(closing.Connected());
      closing.Send("CARD1:CHAN1:LEV 3.0\nCARD1:CHAN1:LEV?\n");
      ::shutdown(static_cast<int>(closing.socket.socketDescriptor()), SHUT_WR);
      QCOMPARE(closing.Answer(), QByteArray("3.0"));
    }
    QTRY_COMPARE(station->Remote()->Connections(), size_t(0));
  }

  void aClientNotAllowedIsRefused() {
    Start("127.0.0.1", "192.0.2.7");
    Client client(station->Remote()->Port());
    client.Connected();
    QTRY_VERIFY(client.socket.state() == QAbstractSocket::UnconnectedState);
    QVERIFY(sandbox->folder.Read("SYSTEM/ERLOGS/Kx24UDCvt.Log").find("refused: not an allowed client") !=
            std::string::npos);
  }

  // While a dialog runs, lines wait; afterwards they are answered in order.
  void linesWaitWhileADialogRuns() {
    Start("127.0.0.1", "");
    Client client(station->Remote()->Port());
    QVERIFY(client.Connected());
    QDialog dialog(form.get());
    QByteArray whileOpen = "not read";
    QTimer::singleShot(0, [&] {
      client.Send("CARD1:CHAN1:LEV 3.0\nCARD1:CHAN1:LEV?\n*IDN?\n");
      QTest::qWait(300);
      whileOpen = client.socket.canReadLine() ? client.socket.readLine() : QByteArray();
      QCOMPARE(station->Parts().Rtl24Mgr->CardSetupOf(0)->UDConverter[0].Scale, 2.0);  // not yet applied
      dialog.reject();
    });
    dialog.exec();
    QCOMPARE(whileOpen, QByteArray());
    QCOMPARE(client.Answer(), QByteArray("3.0"));
    QCOMPARE(client.Answer(), QByteArray("KX-24,Kx24UDCvt,0,2.12"));
  }

  // OPERation bit 8 follows a real modal dialog of the program: set while it is open (a status
  // query is answered at once), latched in the event register, gone when it closes.
  void theDialogBitFollowsARealDialog() {
    Start("127.0.0.1", "");
    Client client(station->Remote()->Port());
    QVERIFY(client.Connected());
    client.Send("STAT:OPER:ENAB 256;:STAT:OPER:COND?;*STB?\n");
    QCOMPARE(client.Answer(), QByteArray("0;0"));
    QDialog dialog(form.get());
    QByteArray whileOpen;
    QTimer::singleShot(0, [&] {
      client.Send("STAT:OPER:COND?;*STB?\n");
      whileOpen = client.Answer();
      dialog.reject();
    });
    dialog.exec();
    QCOMPARE(whileOpen, QByteArray("256;128"));
    client.Send("STAT:OPER:COND?;*STB?;:STAT:OPER?;*STB?\n");
    QCOMPARE(client.Answer(), QByteArray("0;128;256;0"));
  }

 private:
  // VXI-11 stays off unless a test asks: it would register with a portmapper of the machine.
  void Start(const std::string& address, const std::string& allowed, const std::string& more = "") {
    sandbox->folder.Write("SYSTEM/OPTIONS/Kx24Remote.opt", "[REMOTE]\r\nEnabled=YES\r\nAddress=" + address +
                                                               "\r\nPort=0\r\nAllowedClients=" + allowed +
                                                               "\r\nVxi11=NO\r\n" + more);
    station = std::make_unique<Station>(power);
    form = std::make_unique<TKx24P2UdCvtrMainForm>(*station);
    form->show();
    QTRY_VERIFY_WITH_TIMEOUT(form->Logic().startUpComplete, 10000);
    QTRY_VERIFY(station->Remote() != nullptr);
    QVERIFY(station->Remote()->Port() != 0);
  }

  std::unique_ptr<ProgramSandbox> sandbox;
  NoPower power;
  QueuedAnswers answers;
  std::unique_ptr<Station> station;
  std::unique_ptr<TKx24P2UdCvtrMainForm> form;
};

QTEST_MAIN(TestRemote)
#include "tst_remote.moc"
