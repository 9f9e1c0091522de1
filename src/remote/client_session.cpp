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
    // *OPC? answers once what is pending has been done: it waits with the settings.
    if (command.common && command.nodes[0].mnemonic == "*OPC") return false;
  }
  return true;
}

ClientSession::ClientSession(RemoteHost* host, ExclusiveLock& lock, int id, std::string peer)
    : lock_(lock), id_(id), peer_(std::move(peer)), executor_(host) {
  executor_.UseLock(&lock_, id_);
}

ClientSession::~ClientSession() { lock_.Release(id_); }

void ClientSession::Push(std::string message) { waiting_.push_back({std::move(message), true}); }

void ClientSession::Run(bool busy) {
  while (!waiting_.empty()) {
    if (busy && !OnlyReads(waiting_.front().text)) return;
    Message message = std::move(waiting_.front());
    waiting_.pop_front();
    const std::string answer = executor_.Execute(message.text, peer_);
    if (!answer.empty() && message.respond) responses_.push_back(answer + "\n");
  }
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

uint8_t ClientSession::StatusByte() const {
  uint8_t status = 0;
  if (executor_.QueuedErrors() > 0) status |= 0x04;
  if (!responses_.empty()) status |= 0x10;
  return status;
}

void ClientSession::Clear() {
  waiting_.clear();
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
  for (Message& message : waiting_) message.respond = false;
  executor_.PushError(kQueryInterrupted);
}

}  // namespace kx24::remote
