#pragma once
// ONC RPC over a stream socket: calls arrive as records (each fragment behind a four-byte mark whose
// top bit says "last"), replies leave the same way. The header and the results go through
// libtirpc's XDR routines; the socket work stays with the caller, so nothing here blocks.
#include <rpc/rpc.h>

#include <cstdint>
#include <optional>
#include <string>

namespace kx24::remote::rpc {

// Largest record a peer may send: calls of this protocol are small; a larger one ends the connection.
inline constexpr size_t kMaxRecordBytes = 1 << 20;
// Most fragments one record may come in. Clients send a call as one fragment; empty fragments
// would otherwise let the unfinished record, and the work of scanning it, grow without bound.
inline constexpr size_t kMaxFragments = 64;
// The most an unfinished record may hold in the stream: what a complete record may hold.
inline constexpr size_t kMaxPendingBytes = kMaxRecordBytes + 4 * kMaxFragments;

enum class Take { Record, NeedMore, Broken };
// Takes the first complete record out of stream (fragments joined); Broken when its marks
// announce more than kMaxRecordBytes or more than kMaxFragments fragments.
Take TakeRecord(std::string& stream, std::string& record);

struct Call {
  uint32_t xid = 0;
  uint32_t program = 0;
  uint32_t version = 0;
  uint32_t procedure = 0;
  std::string arguments;  // XDR, after the credentials and the verifier
};
// The call in a record; nothing when it is no well-formed RPC version 2 call.
std::optional<Call> DecodeCall(const std::string& record);

// Decodes the call's arguments; false when they do not parse (GARBAGE_ARGS).
bool DecodeArguments(const Call& call, xdrproc_t decode, void* into);
// Frees what DecodeArguments allocated.
void FreeArguments(xdrproc_t decode, void* arguments);

// A successful reply with its results (none when encode is null), ready to send (record mark included).
std::string SuccessReply(uint32_t xid, xdrproc_t encode, const void* results);
// An accepted call that failed: PROG_UNAVAIL, PROC_UNAVAIL, GARBAGE_ARGS, or PROG_MISMATCH with the
// versions offered.
std::string ErrorReply(uint32_t xid, accept_stat status, uint32_t lowVersion = 0, uint32_t highVersion = 0);
// A call of another RPC version: denied with the version this side speaks.
std::string RpcMismatchReply(uint32_t xid);

}  // namespace kx24::remote::rpc
