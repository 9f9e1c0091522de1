#pragma once
// What both remote-control transports do with a connection they cannot take, and with a listener
// that found no descriptor: the client is told (when it may be) and closed, the log says so once
// a minute per client address, and a listener that cannot even take a connection off its queue
// is left alone for a moment instead of waking the event loop without end.
#include <string>

#include <QObject>
#include <QSocketNotifier>

#include "platform/tcp_socket.h"

// Sends answer (may be empty) and closes the socket; why goes to the log, limited per address.
void RefuseConnection(platform::TcpPeer& socket, const char* why, const std::string& answer);

// A connection line ("connected", "left"...), limited per client address.
void LogConnectionLine(const std::string& address, const std::string& line);

// Stops watching the listener for a second.
void PauseListening(QSocketNotifier* listening, QObject* context);
