/*
 * Frames a client's bytes into program messages, queues them and runs them through the session's
 * executor in order. Receive splits at LF into partial_ and calls EndLine, which pushes each
 * finished line; an overlong line becomes an overrun marker that Run turns into the overrun error.
 * Run takes messages from the front and stops at the first one that changes a setting while busy.
 * The constructor ties the executor to the exclusive lock under this id, and the destructor
 * releases it.
 */
#include "remote/client_session.h"

#include <optional>

#include "remote/scpi_parser.h"

namespace kx24::remote {

namespace {

bool HasQuery(const std::string& message) {
  const std::optional<std::vector<ScpiCommand>> commands = ParseProgramMessage(message);
  if (!commands) return false;
  for (const ScpiCommand& command : *commands)
    if (command.query) return true;
  return false;
}

}  // namespace

bool OnlyReads(const std::string& message) {
  const std::optional<std::vector<ScpiCommand>> commands = ParseProgramMessage(message);
  if (!commands) return true;  // it only queues a syntax error
  for (const ScpiCommand& command : *commands) {
    if (!command.query) return false;
    // *OPC? answers once what is pending has been done, and *TST? checks the cards when no load
    // runs: they wait with the settings.
    if (command.common && (command.nodes[0].mnemonic == "*OPC" || command.nodes[0].mnemonic == "*TST"))
      return false;
  }
  return true;
}

ClientSession::ClientSession(RemoteHost* host, ExclusiveLock& lock, int id, std::string peer)
    : lock_(lock), id_(id), peer_(std::move(peer)), executor_(host) {
  executor_.UseLock(&lock_, id_);
}

ClientSession::~ClientSession() { lock_.Release(id_); }

void ClientSession::Receive(std::string_view bytes, bool end) {
  while (!bytes.empty()) {
    const size_t lineEnd = bytes.find('\n');
    const std::string_view piece = bytes.substr(0, lineEnd);
    if (!discarding_) {
      // One byte more than the limit may be the CR of a CR LF; EndLine decides.
      if (partial_.size() + piece.size() > kMaxLineBytes + 1) {
        partial_.clear();
        discarding_ = true;
        // The marker is queued when the limit is crossed, so it keeps its place among the
        // messages; the rest of the line is then dropped up to its LF.
        waiting_.push_back({"", true, true});
      } else {
        partial_.append(piece);
      }
    }
    if (lineEnd == std::string_view::npos) break;
    bytes.remove_prefix(lineEnd + 1);
    // An LF ends the line even while discarding; EndLine then only clears discarding_.
    EndLine();
  }
  // The end mark closes a pending line as an LF would; an empty one is not pushed.
  if (end && (!partial_.empty() || discarding_)) EndLine();
}

void ClientSession::EndLine() {
  if (discarding_) {
    discarding_ = false;
    return;
  }
  if (!partial_.empty() && partial_.back() == '\r') partial_.pop_back();
  // Receive let one byte more through: 4097 bytes ending in CR become 4096 and run, while 4097
  // without a CR become an overrun.
  if (partial_.size() > kMaxLineBytes) {
    partial_.clear();
    waiting_.push_back({"", true, true});
    return;
  }
  Push(std::move(partial_));
  partial_.clear();
}

void ClientSession::Push(std::string message) {
  // Markers add no bytes, matching the subtraction in Run.
  waitingBytes_ += message.size();
  waiting_.push_back({std::move(message), true});
}

void ClientSession::Run(bool busy) {
  if (running_) return;
  running_ = true;
  while (!waiting_.empty()) {
    // Breaking rather than skipping keeps order: a read behind a waiting setting waits too.
    if (busy && !waiting_.front().overrun && !OnlyReads(waiting_.front().text)) break;
    Message message = std::move(waiting_.front());
    waiting_.pop_front();
    waitingBytes_ -= message.text.size();
    if (message.overrun) {
      executor_.PushError(kInputBufferOverrun);
      continue;
    }
    const std::string answer = executor_.Execute(message.text, peer_);
    // A message whose respond was cleared by Interrupt still runs; only its answer is dropped.
    if (!answer.empty() && message.respond) responses_.push_back(answer + "\n");
  }
  running_ = false;
}

bool ClientSession::SettingWaits() const {
  for (const Message& message : waiting_)
    if (!OnlyReads(message.text)) return true;
  return false;
}

size_t ClientSession::ResponseBytes() const {
  size_t bytes = 0;
  for (const std::string& response : responses_) bytes += response.size();
  return bytes;
}

uint8_t ClientSession::StatusByte() {
  // Conditions are refreshed first so the byte reflects now; MAV is whether any response waits.
  executor_.UpdateConditions();
  return executor_.State().StatusByte(!responses_.empty());
}

void ClientSession::Clear() {
  waiting_.clear();
  waitingBytes_ = 0;
  partial_.clear();
  discarding_ = false;
  responses_.clear();
}

bool ClientSession::ResponsesDue() const {
  if (!responses_.empty()) return true;
  for (const Message& message : waiting_)
    if (message.respond && HasQuery(message.text)) return true;
  return false;
}

void ClientSession::Interrupt() {
  responses_.clear();
  // Waiting messages still run later; only their answers are suppressed.
  for (Message& message : waiting_) message.respond = false;
  executor_.PushError(kQueryInterrupted);
}

}  // namespace kx24::remote
