#pragma once
// One remote client's instrument, whatever the transport: the program messages it sent that wait,
// the responses it has not read, its error queue, its share of the exclusive lock.
//
// A message that only reads runs at once, even while an operator dialog, a box or an FPGA load
// keeps the program busy (it reads state and changes nothing); a message that changes something
// waits until the program is free. A message never overtakes an earlier one of the same client,
// so responses keep their order.
#include <cstdint>
#include <deque>
#include <string>

#include "remote/exclusive_lock.h"
#include "remote/scpi_commands.h"

namespace kx24::remote {

// True when every command of the message is a query that changes no setting.
bool OnlyReads(const std::string& message);

class ClientSession {
 public:
  ClientSession(RemoteHost* host, ExclusiveLock& lock, int id, std::string peer);
  ~ClientSession();
  ClientSession(const ClientSession&) = delete;
  ClientSession& operator=(const ClientSession&) = delete;

  // One program message (a line, without its LF).
  void Push(std::string message);
  // Carries out the waiting messages that may run now; busy: the program cannot take a setting.
  void Run(bool busy);
  bool Waiting() const { return !waiting_.empty(); }
  // A message that changes something waits for the program.
  bool SettingWaits() const;

  // Unread response messages, each ending with LF.
  std::deque<std::string>& Responses() { return responses_; }
  size_t ResponseBytes() const;
  // Status byte: bit 2 error queue not empty, bit 4 a response waits to be read.
  uint8_t StatusByte() const;
  // Device clear: the waiting messages and the unread responses are dropped, none runs later.
  void Clear();
  // A new message came while responses of earlier queries were unread or due: those are dropped
  // (they would answer the new query) and the interruption is queued as an error.
  void Interrupt();
  bool ResponsesDue() const;

  int Id() const { return id_; }
  const std::string& Peer() const { return peer_; }
  ScpiExecutor& Executor() { return executor_; }

 private:
  struct Message {
    std::string text;
    bool respond = true;  // false once the client gave up on its response
  };
  ExclusiveLock& lock_;
  int id_;
  std::string peer_;
  ScpiExecutor executor_;
  std::deque<Message> waiting_;
  std::deque<std::string> responses_;
};

}  // namespace kx24::remote
