// The anchor for remote control: a bare QTcpServer that answers every query line (one holding
// "?") with one fixed line, as an instrument answers queries only.
// Usage: bare_scpi_server PORT
#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  QTcpServer server;
  if (argc < 2 || !server.listen(QHostAddress::LocalHost, static_cast<quint16>(std::atoi(argv[1])))) return 1;
  QObject::connect(&server, &QTcpServer::newConnection, [&server] {
    while (QTcpSocket* socket = server.nextPendingConnection()) {
      QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
        while (socket->canReadLine()) {
          if (socket->readLine().contains('?')) socket->write("KX-24,Kx24UDCvt,0,2.12\n");
        }
      });
      QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
  });
  return application.exec();
}
