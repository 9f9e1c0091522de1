#pragma once
// One remote client's instrument, whatever the transport: the program messages it sent that wait,
// the responses it has not read, its error queue and status registers, its share of the
// exclusive lock. A byte-stream transport hands its bytes to Receive, which frames them into
// lines; a message-based one (VXI-11) pushes whole messages.
//
// A message that only reads runs at once, even while an operator dialog, a box or an FPGA load
// keeps the program busy (it reads state and changes nothing); a message that changes something
// waits until the program is free. A message never overtakes an earlier one of the same client,
// so responses keep their order.
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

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

  // The longest program message; a longer one queues -363 and is discarded up to its LF.
  static constexpr size_t kMaxLineBytes = 4096;
  // Messages that wait (while a dialog or a load runs): past this AcceptsInput is false and the
  // transport stops reading, so that the client's own flow control holds it back.
  static constexpr size_t kMaxWaitingBytes = size_t{64} * 1024;

  // Bytes as the client sent them, in any split. A line ends with LF; a CR before the LF is
  // dropped. end: the transport's end-of-message mark also ends the line.
  void Receive(std::string_view bytes, bool end = false);
  // One program message (a line, without its LF).
  void Push(std::string message);
  // Carries out the waiting messages that may run now; busy: the program cannot take a setting.
  // Called again from a nested loop inside one of its own commands (an FPGA reload), it returns
  // at once: the session is not destroyed or re-entered while Running().
  void Run(bool busy);
  bool Running() const { return running_; }
  bool Waiting() const { return !waiting_.empty(); }
  bool AcceptsInput() const { return waitingBytes_ < kMaxWaitingBytes; }
  // Part of a line has come and its LF has not: the transport closes a connection whose line
  // stays unfinished too long, so that a client cannot hold its place with a byte now and then.
  bool LineUnfinished() const { return !partial_.empty() || discarding_; }
  // A message that changes something waits for the program.
  bool SettingWaits() const;

  // Unread response messages, each ending with LF.
  std::deque<std::string>& Responses() { return responses_; }
  size_t ResponseBytes() const;
  // The Status Byte as a serial poll reads it, with the device conditions as they are now; bit 4
  // (MAV): a response waits to be read.
  uint8_t StatusByte();
  // Device clear: the waiting messages, a line half received and the unread responses are
  // dropped, none runs later; the status registers and the error queue stay.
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
    bool respond = true;   // false once the client gave up on its response
    bool overrun = false;  // stands for a message that was too long: -363 in its place
  };
  void EndLine();
  ExclusiveLock& lock_;
  int id_;
  std::string peer_;
  ScpiExecutor executor_;
  std::deque<Message> waiting_;
  std::deque<std::string> responses_;
  std::string partial_;
  bool discarding_ = false;  // the rest of an overlong message, up to its LF
  size_t waitingBytes_ = 0;
  bool running_ = false;
};

}  // namespace kx24::remote
