/*
 * Turns ONC RPC record-marked stream bytes into calls and builds replies as complete records.
 * TakeRecord cuts the first finished record out of the connection's buffer, joining its fragments.
 * DecodeCall reads the call header and skips the credential and verifier, leaving the raw argument
 * bytes for DecodeArguments. The reply builders all go through Encode, which sizes the buffer with
 * xdr_sizeof, writes the accepted or denied header, then the results, and puts the one
 * last-fragment mark in front.
 */
#include "remote/rpc_record.h"

#include <arpa/inet.h>

#include <cstring>
#include <vector>

namespace kx24::remote::rpc {
namespace {

// The top bit of a record mark flags the last fragment; the low 31 bits are that fragment's
// length.
constexpr uint32_t kLastFragment = 0x80000000u;
constexpr uint32_t kRpcVersion = 2;
constexpr uint32_t kMaxAuthBytes = 400;  // RFC 5531's limit for a credential or verifier body

// Callers check that four bytes exist at at; memcpy avoids an unaligned read and ntohl turns the
// network-order mark into a host value.
uint32_t ReadMark(const std::string& stream, size_t at) {
  uint32_t mark = 0;
  std::memcpy(&mark, stream.data() + at, sizeof mark);
  return ntohl(mark);
}

// Skips a credential or verifier: flavour, length, body.
bool SkipAuth(XDR& xdrs) {
  uint32_t flavour = 0;
  uint32_t length = 0;
  if (!xdr_u_int32_t(&xdrs, &flavour) || !xdr_u_int32_t(&xdrs, &length) || length > kMaxAuthBytes)
    return false;
  char body[kMaxAuthBytes];
  return xdr_opaque(&xdrs, body, length);
}

// The reply's header up to and including the accept status, then encode's results.
std::string Encode(uint32_t xid, uint32_t replyStatus, const std::vector<uint32_t>& words, xdrproc_t encode,
                   const void* results) {
  // Sizing the results first lets the whole reply be encoded into one buffer of the right length,
  // with no growing.
  const unsigned long resultBytes = encode == nullptr ? 0 : xdr_sizeof(encode, const_cast<void*>(results));
  // Four bytes for the mark, then the header words; SuccessReply's three extra words give 4 + 4 *
  // 6 = 28 bytes before the results.
  std::string record(4 + 4 * (3 + words.size()) + resultBytes, '\0');
  XDR xdrs;
  xdrmem_create(&xdrs, record.data() + 4, static_cast<u_int>(record.size() - 4), XDR_ENCODE);
  uint32_t header[] = {xid, REPLY, replyStatus};
  bool ok = true;
  for (uint32_t& word : header) ok = ok && xdr_u_int32_t(&xdrs, &word);
  for (uint32_t word : words) ok = ok && xdr_u_int32_t(&xdrs, &word);
  if (encode != nullptr) ok = ok && encode(&xdrs, const_cast<void*>(results));
  const u_int used = xdr_getpos(&xdrs);
  xdr_destroy(&xdrs);
  // A reply whose results fail to encode is replaced by a SYSTEM_ERR reply for the same xid.
  if (!ok) return ErrorReply(xid, SYSTEM_ERR);
  record.resize(4 + used);
  // The reply is always one fragment: a PROC_UNAVAIL reply uses 24 bytes, so its mark is
  // 0x80000018.
  const uint32_t mark = htonl(kLastFragment | used);
  std::memcpy(record.data(), &mark, sizeof mark);
  return record;
}

}  // namespace

// Example: a mark of 5 without the top bit and 5 bytes, then a mark of 0x80000003 and 3 bytes,
// give total 8 and at 16; the 8 payload bytes become record and 16 bytes leave stream.
Take TakeRecord(std::string& stream, std::string& record) {
  // The marks are checked before anything is copied, so a record that is not complete yet costs
  // a scan of at most kMaxFragments marks.
  size_t at = 0;
  size_t total = 0;
  for (size_t fragments = 1;; ++fragments) {
    if (fragments > kMaxFragments) return Take::Broken;
    if (stream.size() < at + 4) return Take::NeedMore;
    const uint32_t mark = ReadMark(stream, at);
    const size_t length = mark & ~kLastFragment;
    total += length;
    if (total > kMaxRecordBytes) return Take::Broken;
    if (stream.size() < at + 4 + length) return Take::NeedMore;
    at += 4 + length;
    if ((mark & kLastFragment) != 0) break;
  }
  std::string joined;
  joined.reserve(total);
  for (size_t from = 0; from < at;) {
    const size_t length = ReadMark(stream, from) & ~kLastFragment;
    joined.append(stream, from + 4, length);
    from += 4 + length;
  }
  // The bytes after the record stay in stream for the next call.
  stream.erase(0, at);
  record = std::move(joined);
  return Take::Record;
}

std::optional<Call> DecodeCall(const std::string& record) {
  XDR xdrs;
  // Decoding only reads the buffer, so the const_cast leaves record unchanged.
  xdrmem_create(&xdrs, const_cast<char*>(record.data()), static_cast<u_int>(record.size()), XDR_DECODE);
  Call call;
  uint32_t type = 0;
  uint32_t version = 0;
  const bool ok = xdr_u_int32_t(&xdrs, &call.xid) && xdr_u_int32_t(&xdrs, &type) && type == CALL &&
                  xdr_u_int32_t(&xdrs, &version) && xdr_u_int32_t(&xdrs, &call.program) &&
                  xdr_u_int32_t(&xdrs, &call.version) && xdr_u_int32_t(&xdrs, &call.procedure) &&
                  SkipAuth(xdrs) && SkipAuth(xdrs);
  const u_int used = xdr_getpos(&xdrs);
  xdr_destroy(&xdrs);
  if (!ok) return std::nullopt;
  // The header still has to parse in full, credentials included, before a version mismatch is
  // reported.
  if (version != kRpcVersion) {
    call.program = 0;
    call.version = version;  // the caller answers RPC_MISMATCH
    call.procedure = UINT32_MAX;
    return call;
  }
  call.arguments = record.substr(used);
  return call;
}

bool DecodeArguments(const Call& call, xdrproc_t decode, void* into) {
  XDR xdrs;
  xdrmem_create(&xdrs, const_cast<char*>(call.arguments.data()), static_cast<u_int>(call.arguments.size()),
                XDR_DECODE);
  const bool ok = decode(&xdrs, into);
  xdr_destroy(&xdrs);
  // On failure the partly decoded arguments are freed here, so the caller frees only after
  // success.
  if (!ok) FreeArguments(decode, into);
  return ok;
}

void FreeArguments(xdrproc_t decode, void* arguments) { xdr_free(decode, static_cast<char*>(arguments)); }

std::string SuccessReply(uint32_t xid, xdrproc_t encode, const void* results) {
  return Encode(xid, MSG_ACCEPTED, {AUTH_NONE, 0, SUCCESS}, encode, results);
}

std::string ErrorReply(uint32_t xid, accept_stat status, uint32_t lowVersion, uint32_t highVersion) {
  std::vector<uint32_t> words = {AUTH_NONE, 0, static_cast<uint32_t>(status)};
  if (status == PROG_MISMATCH) {
    words.push_back(lowVersion);
    words.push_back(highVersion);
  }
  return Encode(xid, MSG_ACCEPTED, words, nullptr, nullptr);
}

std::string RpcMismatchReply(uint32_t xid) {
  return Encode(xid, MSG_DENIED, {RPC_MISMATCH, kRpcVersion, kRpcVersion}, nullptr, nullptr);
}

}  // namespace kx24::remote::rpc
