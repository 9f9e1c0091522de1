// The VXI-11 protocol driven as a client drives it: call records encoded with libtirpc's XDR, the
// replies decoded the same way.
#include <arpa/inet.h>

#include <functional>
#include <map>
#include <optional>

#include <gtest/gtest.h>

#include "remote/rpc_record.h"
#include "remote/vxi11.h"
#include "remote/vxi11_service.h"

namespace kx24::remote {
namespace {

// Connection numbers given to Handle. Handle routes only kAbortChannel as the abort channel, so
// kCore and kOtherCore are two core connections.
constexpr int kCore = 1;
constexpr int kAbortChannel = 2;
constexpr int kOtherCore = 3;
// Flag bits for the flags field of write, read and lock calls. The tests use kEnd to end a
// message, kWaitLock to let a call wait for the lock, and kTermCharSet to make a read stop at
// termChar.
constexpr int32_t kEnd = 0x08;
constexpr int32_t kWaitLock = 0x01;
constexpr int32_t kTermCharSet = 0x80;

template <typename T>
std::string CallRecord(uint32_t program, uint32_t procedure, bool_t (*encode)(XDR*, T*), T* arguments,
                       uint32_t version = 1, uint32_t rpcVersion = 2) {
  // Builds one call body with no record mark. Encoding past the 4096 bytes fails the EXPECT, and
  // the resize trims the string to what was written.
  std::string record(4096, '\0');
  XDR xdrs;
  xdrmem_create(&xdrs, record.data(), static_cast<u_int>(record.size()), XDR_ENCODE);
  // A static counter, so each call made in the process carries a fresh transaction id.
  static uint32_t xid = 100;
  // The call header: xid, CALL, RPC version, program, program version, procedure, then credential
  // and verifier, each AUTH_NONE with length 0. Passing version or rpcVersion lets a test send a
  // version the service refuses.
  uint32_t words[] = {++xid, CALL, rpcVersion, program, version, procedure, AUTH_NONE, 0, AUTH_NONE, 0};
  for (uint32_t& word : words) EXPECT_TRUE(xdr_u_int32_t(&xdrs, &word));
  // A null encoder sends no arguments. This is used for procedure 0 and for arguments that fail to
  // decode.
  if (encode != nullptr) {
    EXPECT_TRUE(encode(&xdrs, arguments));
  }
  record.resize(xdr_getpos(&xdrs));
  xdr_destroy(&xdrs);
  return record;
}

// The accept status of a reply (after its record mark), and its results decoded into T.
template <typename T>
uint32_t DecodeReply(const std::string& reply, bool_t (*decode)(XDR*, T*), T* results) {
  // Works on a copy because TakeRecord consumes the stream. The empty check proves the reply is
  // exactly one record.
  std::string stream = reply;
  std::string record;
  EXPECT_EQ(rpc::TakeRecord(stream, record), rpc::Take::Record);
  EXPECT_TRUE(stream.empty());
  XDR xdrs;
  xdrmem_create(&xdrs, record.data(), static_cast<u_int>(record.size()), XDR_DECODE);
  // Six words of an accepted reply: xid, REPLY, MSG_ACCEPTED, verifier flavor, verifier length,
  // accept status. That is why header[5] is the status.
  uint32_t header[6] = {};
  for (uint32_t& word : header) EXPECT_TRUE(xdr_u_int32_t(&xdrs, &word));
  EXPECT_EQ(header[1], static_cast<uint32_t>(REPLY));
  EXPECT_EQ(header[2], static_cast<uint32_t>(MSG_ACCEPTED));
  // Results are decoded only on SUCCESS, because other statuses carry no results of type T.
  if (header[5] == SUCCESS && decode != nullptr) {
    EXPECT_TRUE(decode(&xdrs, results));
  }
  xdr_destroy(&xdrs);
  return header[5];
}

struct ReadResult {
  // Starts at -1 so a read whose result was not filled does not look successful.
  int32_t error = -1;
  int32_t reason = 0;
  std::string data;
};

class Vxi11Test : public ::testing::Test {
 protected:
  // The abort port set here is what create_link reports (see the first test).
  Vxi11Test() : service_(Environment()) { service_.SetAbortPort(4321); }

  // The lambdas capture this and read busy_ and maxLinks_ at each call, so tests change them
  // between calls. service_ is declared last, so lock_ and ids_ exist when their addresses are
  // taken here.
  Vxi11Environment Environment() {
    Vxi11Environment environment;
    environment.lock = &lock_;
    environment.ids = &ids_;
    environment.busy = [this] { return busy_; };
    environment.mayAddClient = [this](const std::string&) { return service_.Links() < maxLinks_; };
    return environment;
  }

  // Connections of one client address unless named in peers_; kAbortChannel is the abort port's.
  std::string Handle(int connection, const std::string& record) {
    // A connection not in peers_ gets the default address. now_ goes with every call so waits are
    // timed from it.
    const auto peer = peers_.find(connection);
    return service_.Handle(connection, connection == kAbortChannel ? Vxi11Channel::Abort : Vxi11Channel::Core,
                           peer == peers_.end() ? "192.0.2.9:999" : peer->second, record, now_);
  }

  Create_LinkResp CreateLink(int connection = kCore, const char* device = "inst0", bool lock = false,
                             u_long lockTimeout = 0) {
    Create_LinkParms parms{};
    parms.clientId = 7;
    parms.lockDevice = lock;
    parms.lock_timeout = lockTimeout;
    parms.device = const_cast<char*>(device);
    Create_LinkResp result{};
    const std::string reply =
        Handle(connection, CallRecord(kVxi11CoreProgram, create_link, xdr_Create_LinkParms, &parms));
    // An empty reply means the call waits. -1 then stands for "no answer".
    if (reply.empty()) return Create_LinkResp{-1, 0, 0, 0};
    EXPECT_EQ(DecodeReply(reply, xdr_Create_LinkResp, &result), static_cast<uint32_t>(SUCCESS));
    return result;
  }

  std::string WriteRecord(int32_t lid, const std::string& data, int32_t flags = kEnd,
                          u_long lockTimeout = 0) {
    Device_WriteParms parms{};
    parms.lid = lid;
    // The flags default to kEnd, so each write is a whole message unless a test passes 0.
    parms.io_timeout = 1000;
    parms.lock_timeout = lockTimeout;
    parms.flags = flags;
    parms.data.data_len = static_cast<u_int>(data.size());
    parms.data.data_val = const_cast<char*>(data.data());
    return CallRecord(kVxi11CoreProgram, device_write, xdr_Device_WriteParms, &parms);
  }

  // The write's error, or -1 when it waits.
  int32_t Write(int32_t lid, const std::string& data, int32_t flags = kEnd, int connection = kCore) {
    const std::string reply = Handle(connection, WriteRecord(lid, data, flags));
    if (reply.empty()) return -1;
    Device_WriteResp result{};
    EXPECT_EQ(DecodeReply(reply, xdr_Device_WriteResp, &result), static_cast<uint32_t>(SUCCESS));
    if (result.error == 0) {
      // A successful write reports all bytes taken.
      EXPECT_EQ(result.size, data.size());
    }
    return result.error;
  }

  static ReadResult DecodeRead(const std::string& reply) {
    Device_ReadResp result{};
    EXPECT_EQ(DecodeReply(reply, xdr_Device_ReadResp, &result), static_cast<uint32_t>(SUCCESS));
    ReadResult read{static_cast<int32_t>(result.error), static_cast<int32_t>(result.reason),
                    std::string(result.data.data_val, result.data.data_len)};
    // Frees the data buffer XDR allocated while decoding, after the bytes are copied out.
    xdr_free(reinterpret_cast<xdrproc_t>(xdr_Device_ReadResp), reinterpret_cast<char*>(&result));
    return read;
  }

  // The read's result, or nothing when it waits.
  std::optional<ReadResult> Read(int32_t lid, u_long size = 1024, int32_t flags = 0, char termChar = 0,
                                 u_long timeout = 500) {
    Device_ReadParms parms{};
    parms.lid = lid;
    parms.requestSize = size;
    parms.io_timeout = timeout;
    parms.flags = flags;
    parms.termChar = termChar;
    const std::string reply =
        Handle(kCore, CallRecord(kVxi11CoreProgram, device_read, xdr_Device_ReadParms, &parms));
    if (reply.empty()) return std::nullopt;
    return DecodeRead(reply);
  }

  // Reason 4 is what the read cases below expect for a whole message ended by END.
  std::string Query(int32_t lid, const std::string& message) {
    EXPECT_EQ(Write(lid, message), 0);
    const std::optional<ReadResult> read = Read(lid);
    EXPECT_TRUE(read.has_value());
    if (!read) return "";
    EXPECT_EQ(read->error, 0);
    EXPECT_EQ(read->reason, 4);
    return read->data;
  }

  Device_ReadStbResp ReadStb(int32_t lid) {
    Device_GenericParms parms{lid, 0, 0, 1000};
    Device_ReadStbResp result{};
    DecodeReply(Handle(kCore, CallRecord(kVxi11CoreProgram, device_readstb, xdr_Device_GenericParms, &parms)),
                xdr_Device_ReadStbResp, &result);
    return result;
  }

  // The error of a call answered with Device_Error, or -1 when it waits.
  int32_t ErrorOf(const std::string& reply) {
    if (reply.empty()) return -1;
    Device_Error result{};
    EXPECT_EQ(DecodeReply(reply, xdr_Device_Error, &result), static_cast<uint32_t>(SUCCESS));
    return result.error;
  }

  // For procedures that take Device_GenericParms and answer Device_Error, such as device_clear.
  int32_t Generic(int32_t lid, uint32_t procedure, int connection = kCore) {
    Device_GenericParms parms{lid, 0, 0, 1000};
    return ErrorOf(
        Handle(connection, CallRecord(kVxi11CoreProgram, procedure, xdr_Device_GenericParms, &parms)));
  }

  int32_t Lock(int32_t lid, int32_t flags, u_long timeout, int connection = kCore) {
    Device_LockParms parms{lid, flags, timeout};
    return ErrorOf(
        Handle(connection, CallRecord(kVxi11CoreProgram, device_lock, xdr_Device_LockParms, &parms)));
  }

  // For calls whose argument is a bare link id. The program parameter lets it target the abort
  // program too.
  int32_t OnLink(uint32_t program, uint32_t procedure, int32_t lid, int connection = kCore) {
    Device_Link link = lid;
    return ErrorOf(Handle(connection, CallRecord(program, procedure, xdr_Device_Link, &link)));
  }

  // The replies Poll gives at now_, decoded as Device_Error (or as a read for reads).
  std::vector<Vxi11Service::Reply> PollAt(int64_t now) {
    // now_ is set first, so later Handle calls start their waits at the same time. Calling
    // PollAt(now_ + n) therefore moves time forward cumulatively.
    now_ = now;
    return service_.Poll(now_);
  }

  ExclusiveLock lock_;
  ClientIds ids_;
  bool busy_ = false;
  size_t maxLinks_ = 8;
  std::map<int, std::string> peers_;
  int64_t now_ = 1000;
  Vxi11Service service_;
};

TEST_F(Vxi11Test, LinkToInst0OnlyWithTheAbortPortAndTheLimit) {
  const Create_LinkResp link = CreateLink();
  EXPECT_EQ(link.error, 0);
  EXPECT_EQ(link.abortPort, 4321);
  EXPECT_EQ(link.maxRecvSize, kVxi11MaxReceive);
  // The device name is matched regardless of case, and other names are refused.
  EXPECT_EQ(CreateLink(kCore, "INST0").error, 0);
  EXPECT_EQ(CreateLink(kCore, "gpib0,5").error, kVxiDeviceNotAccessible);
  // Two links exist now, so mayAddClient refuses a third.
  maxLinks_ = 2;
  EXPECT_EQ(CreateLink().error, kVxiOutOfResources);
  EXPECT_EQ(service_.Links(), 2u);
  EXPECT_EQ(OnLink(kVxi11CoreProgram, destroy_link, link.lid), 0);
  // A destroyed link is gone: a second destroy and a write both name an invalid link.
  EXPECT_EQ(OnLink(kVxi11CoreProgram, destroy_link, link.lid), kVxiInvalidLink);
  EXPECT_EQ(Write(link.lid, "*IDN?\n"), kVxiInvalidLink);
  EXPECT_EQ(service_.Links(), 1u);
}

TEST_F(Vxi11Test, QueryAnswersWithEndAndSeveralWritesMakeOneMessage) {
  const int32_t lid = CreateLink().lid;
  EXPECT_EQ(Query(lid, "*IDN?\n"), std::string(kIdentity) + "\n");
  EXPECT_EQ(Query(lid, "*IDN?"), std::string(kIdentity) + "\n");  // END alone ends the message
  // Without kEnd the message stays open. A read with time-out 0 then returns an error at once
  // instead of waiting.
  EXPECT_EQ(Write(lid, "*ID", 0), 0);
  EXPECT_FALSE(Read(lid, 1024, 0, 0, 0).value().error == 0);  // nothing to read before END
  EXPECT_EQ(Write(lid, "N?\n"), 0);
  const ReadResult read = Read(lid).value();
  EXPECT_EQ(read.data, std::string(kIdentity) + "\n");
  EXPECT_EQ(read.reason, 4);
}

TEST_F(Vxi11Test, ReadStopsAtRequestCountTermCharOrEnd) {
  const int32_t lid = CreateLink().lid;
  const std::string identity = std::string(kIdentity) + "\n";
  struct Case {
    const char* what;
    u_long size;
    int32_t flags;
    char termChar;
    std::string data;
    int32_t reason;
  } cases[] = {
      {"request count", 5, 0, 0, identity.substr(0, 5), 1},
      {"term char", 1024, kTermCharSet, ',', identity.substr(0, identity.find(',') + 1), 2},
      {"term char LF is also the end", 1024, kTermCharSet, '\n', identity, 2 | 4},
      {"whole message", 1024, 0, 0, identity, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(Write(lid, "*IDN?\n"), 0);
    // Each case writes a fresh *IDN?. For example, size 5 returns the first five bytes with reason
    // 1, and a ',' term char stops just after the first comma with reason 2.
    const ReadResult first = Read(lid, c.size, c.flags, c.termChar).value();
    EXPECT_EQ(first.data, c.data);
    EXPECT_EQ(first.reason, c.reason);
    std::string rest = first.data;
    while (rest.size() < identity.size()) rest += Read(lid).value().data;
    EXPECT_EQ(rest, identity);  // nothing lost, nothing left
  }
  // All answers were read, so a zero time-out read times out at once.
  EXPECT_EQ(Read(lid, 1024, 0, 0, 0).value().error, kVxiIoTimeout);
}

TEST_F(Vxi11Test, ReadWithNothingDueTimesOutOrIsAborted) {
  const int32_t lid = CreateLink().lid;
  // A read with time-out 300 waits. With now_ at 1000, a poll at 1299 ends nothing and the poll at
  // 1300 answers it.
  EXPECT_FALSE(Read(lid, 1024, 0, 0, 300).has_value());
  EXPECT_TRUE(PollAt(now_ + 299).empty());
  std::vector<Vxi11Service::Reply> replies = PollAt(now_ + 1);
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].connection, kCore);
  EXPECT_EQ(DecodeRead(replies[0].bytes).error, kVxiIoTimeout);

  EXPECT_FALSE(Read(lid, 1024, 0, 0, 10000).has_value());
  // An abort naming an unknown link is refused and leaves the read waiting.
  EXPECT_EQ(OnLink(kVxi11AbortProgram, device_abort, lid + 100, kAbortChannel), kVxiInvalidLink);
  EXPECT_EQ(OnLink(kVxi11AbortProgram, device_abort, lid, kAbortChannel), 0);
  // The abort's reply comes back on the abort channel itself. The aborted read's reply comes from
  // the next Poll, on the core connection.
  replies = PollAt(now_);
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].connection, kCore);
  EXPECT_EQ(DecodeRead(replies[0].bytes).error, kVxiAbort);
  EXPECT_FALSE(service_.Waiting());
}

TEST_F(Vxi11Test, QueriesAnswerWhileBusyAndSettingsWaitForTheProgram) {
  const int32_t lid = CreateLink().lid;
  // BOGUS? queues an error but does not stop the *IDN? after it in the same message.
  EXPECT_EQ(Query(lid, "BOGUS?;*IDN?"), std::string(kIdentity) + "\n");
  EXPECT_EQ(ReadStb(lid).stb & 0x04, 0x04);  // the unknown header's error waits in the queue
  busy_ = true;
  // Setting busy_ makes *CLS wait: the write is accepted, but the command has not run.
  EXPECT_EQ(Write(lid, "*CLS\n"), 0);  // accepted, waiting
  EXPECT_TRUE(service_.SettingWaits());
  // While busy, a poll runs nothing, so the error bit stays.
  PollAt(now_ + 100);
  EXPECT_EQ(ReadStb(lid).stb & 0x04, 0x04);
  busy_ = false;
  PollAt(now_ + 100);
  EXPECT_FALSE(service_.SettingWaits());
  EXPECT_EQ(ReadStb(lid).stb & 0x04, 0);  // *CLS ran once the program was free
}

TEST_F(Vxi11Test, ClearedLinkRunsNothingLater) {
  const int32_t lid = CreateLink().lid;
  EXPECT_EQ(Query(lid, "BOGUS?;*IDN?"), std::string(kIdentity) + "\n");
  busy_ = true;
  EXPECT_EQ(Write(lid, "*CLS;*IDN?\n"), 0);
  EXPECT_EQ(Write(lid, "*ID", 0), 0);
  // device_clear drops the waiting "*CLS;*IDN?" and the open "*ID" message.
  EXPECT_EQ(Generic(lid, device_clear), 0);
  EXPECT_FALSE(service_.SettingWaits());
  busy_ = false;
  PollAt(now_ + 100);
  // Only the error bit is set: *CLS never ran, so the error stays, and no answer is waiting.
  EXPECT_EQ(ReadStb(lid).stb, 0x04);  // *CLS never ran, no answer waits, the half message is gone
  EXPECT_EQ(Query(lid, "SYST:ERR?\n"), "-113,\"Undefined header\"\n");
  EXPECT_EQ(Generic(lid + 1, device_clear), kVxiInvalidLink);
}

TEST_F(Vxi11Test, ClosedConnectionDropsItsLinksTheirWaitingSettingsAndTheLock) {
  const int32_t lid = CreateLink().lid;
  const int32_t other = CreateLink(kOtherCore).lid;
  EXPECT_EQ(Lock(lid, 0, 0), 0);
  busy_ = true;
  EXPECT_EQ(Write(lid, "*CLS\n"), 0);
  // Closing kCore removes its link, its waiting *CLS and the lock it held. The other connection
  // can then lock at once.
  service_.Closed(kCore);
  EXPECT_EQ(service_.Links(), 1u);
  EXPECT_FALSE(service_.SettingWaits());
  EXPECT_TRUE(lock_.Free());
  EXPECT_EQ(Lock(other, 0, 0, kOtherCore), 0);
}

TEST_F(Vxi11Test, LockRefusesAnotherLinksSettingsNotItsQueries) {
  const int32_t owner = CreateLink().lid;
  const int32_t other = CreateLink(kOtherCore).lid;
  EXPECT_EQ(OnLink(kVxi11CoreProgram, device_unlock, owner), kVxiNoLockHeld);
  EXPECT_EQ(Lock(owner, 0, 0), 0);
  // While the owner holds the lock, another link's settings and lock are refused, but its queries
  // still run.
  EXPECT_EQ(Lock(other, 0, 0, kOtherCore), kVxiLockedByAnother);
  EXPECT_EQ(Write(other, "CARD1:CHAN1:LEV 3.3\n", kEnd, kOtherCore), kVxiLockedByAnother);
  EXPECT_EQ(Write(other, "*IDN?\n", kEnd, kOtherCore), 0);

  // A write that may wait for the lock gets it once the owner lets go.
  EXPECT_TRUE(Handle(kOtherCore, WriteRecord(other, "*RST\n", kEnd | kWaitLock, 5000)).empty());
  EXPECT_TRUE(PollAt(now_ + 10).empty());
  EXPECT_EQ(OnLink(kVxi11CoreProgram, device_unlock, owner), 0);
  // The owner's unlock lets the next poll run the waiting write. Its reply goes to the connection
  // that sent it.
  std::vector<Vxi11Service::Reply> replies = PollAt(now_ + 10);
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].connection, kOtherCore);
  Device_WriteResp written{};
  DecodeReply(replies[0].bytes, xdr_Device_WriteResp, &written);
  EXPECT_EQ(written.error, 0);

  // A lock that waits gets it when the owner's link goes, or runs out of time.
  EXPECT_EQ(Lock(owner, 0, 0), 0);
  // A lock that waits 200 gets no reply at +199. It times out at +200 with locked-by-another.
  EXPECT_EQ(Lock(other, kWaitLock, 200, kOtherCore), -1);
  EXPECT_TRUE(PollAt(now_ + 199).empty());
  replies = PollAt(now_ + 1);
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(ErrorOf(replies[0].bytes), kVxiLockedByAnother);
  EXPECT_EQ(Lock(other, kWaitLock, 5000, kOtherCore), -1);
  // Destroying the owner's link frees the lock, and the next poll grants it to the waiting lock.
  EXPECT_EQ(OnLink(kVxi11CoreProgram, destroy_link, owner), 0);
  replies = PollAt(now_ + 1);
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(ErrorOf(replies[0].bytes), 0);
  // The other link now holds the lock, so a new link asking for the lock with time-out 0 is
  // refused and not made.
  EXPECT_EQ(CreateLink(kCore, "inst0", true, 0).error, kVxiLockedByAnother);
  EXPECT_EQ(service_.Links(), 1u);  // a link asked for with the lock is not made without it
}

TEST_F(Vxi11Test, NewMessageDropsTheAnswersOfTheOneBefore) {
  const int32_t lid = CreateLink().lid;
  EXPECT_EQ(Write(lid, "*IDN?\n"), 0);
  // A new message drops the unread *IDN? answer and queues the -410 that SYST:ERR? shows next.
  EXPECT_EQ(Write(lid, "SYST:VERS?\n"), 0);
  EXPECT_EQ(Read(lid).value().data, "1999.0\n");
  EXPECT_EQ(Query(lid, "SYST:ERR?\n"), "-410,\"Query INTERRUPTED\"\n");
  // A query that waited behind a setting answers no later message.
  busy_ = true;
  // While busy, *CLS waits and *IDN? waits behind it, so the read times out at the poll.
  EXPECT_EQ(Write(lid, "*CLS;*IDN?\n"), 0);
  EXPECT_FALSE(Read(lid, 1024, 0, 0, 100).has_value());
  EXPECT_EQ(PollAt(now_ + 100).size(), 1u);  // timed out
  EXPECT_EQ(Write(lid, "SYST:VERS?\n"), 0);
  busy_ = false;
  // The later message dropped the waited *IDN?. Only the version answer is read, and nothing is
  // left after it.
  EXPECT_EQ(Read(lid).value().data, "1999.0\n");
  EXPECT_EQ(Read(lid, 1024, 0, 0, 0).value().error, kVxiIoTimeout);
}

TEST_F(Vxi11Test, OperationsNotOfferedAndWrongCalls) {
  const int32_t lid = CreateLink().lid;
  // These procedures exist in the program but answer not-supported.
  for (uint32_t procedure : {device_trigger, device_remote, device_local}) {
    SCOPED_TRACE(procedure);
    EXPECT_EQ(Generic(lid, procedure), kVxiNotSupported);
  }
  Device_DocmdParms docmd{};
  Device_DocmdResp docmdResult{};
  DecodeReply(Handle(kCore, CallRecord(kVxi11CoreProgram, device_docmd, xdr_Device_DocmdParms, &docmd)),
              xdr_Device_DocmdResp, &docmdResult);
  EXPECT_EQ(docmdResult.error, kVxiNotSupported);
  // An unknown procedure number gives PROC_UNAVAIL, an unknown program gives PROG_UNAVAIL, and
  // version 2 gives PROG_MISMATCH.
  EXPECT_EQ(
      DecodeReply<Device_Error>(
          Handle(kCore, CallRecord<Device_Error>(kVxi11CoreProgram, 99, nullptr, nullptr)), nullptr, nullptr),
      static_cast<uint32_t>(PROC_UNAVAIL));
  EXPECT_EQ(DecodeReply<Device_Error>(Handle(kCore, CallRecord<Device_Error>(100003, 0, nullptr, nullptr)),
                                      nullptr, nullptr),
            static_cast<uint32_t>(PROG_UNAVAIL));
  EXPECT_EQ(DecodeReply<Device_Error>(
                Handle(kCore, CallRecord<Device_Error>(kVxi11CoreProgram, 0, nullptr, nullptr, 2)), nullptr,
                nullptr),
            static_cast<uint32_t>(PROG_MISMATCH));
  // Procedure 0 with no arguments succeeds.
  EXPECT_EQ(
      DecodeReply<Device_Error>(
          Handle(kCore, CallRecord<Device_Error>(kVxi11CoreProgram, 0, nullptr, nullptr)), nullptr, nullptr),
      static_cast<uint32_t>(SUCCESS));
  // Two bytes are no complete call, so no reply is sent.
  EXPECT_EQ(Handle(kCore, "\x01\x02"), "");
  // Arguments that do not decode.
  EXPECT_EQ(DecodeReply<Device_Error>(
                Handle(kCore, CallRecord<Device_Error>(kVxi11CoreProgram, device_write, nullptr, nullptr)),
                nullptr, nullptr),
            static_cast<uint32_t>(GARBAGE_ARGS));
}

// Variable-length fields have bounds: XDR allocates what a length field announces before reading,
// so without them one call could ask for gigabytes (the fuzz corpus keeps such a call).
TEST_F(Vxi11Test, FieldsPastTheirBoundsAreGarbage) {
  const int32_t lid = CreateLink().lid;
  // A call encoded without the bounds, as a careless or hostile client would.
  auto unbounded = [](uint32_t procedure, const std::function<bool(XDR*)>& fields) {
    std::string record((1 << 20) + 4096, '\0');
    XDR xdrs;
    xdrmem_create(&xdrs, record.data(), static_cast<u_int>(record.size()), XDR_ENCODE);
    uint32_t header[] = {1, CALL, 2, kVxi11CoreProgram, 1, procedure, AUTH_NONE, 0, AUTH_NONE, 0};
    for (uint32_t& word : header) EXPECT_TRUE(xdr_u_int32_t(&xdrs, &word));
    EXPECT_TRUE(fields(&xdrs));
    record.resize(xdr_getpos(&xdrs));
    xdr_destroy(&xdrs);
    return record;
  };
  // A device name of 257 bytes and write data of 1 MiB plus one byte; the service answers
  // GARBAGE_ARGS to both.
  std::string name(257, 'i');
  const std::string create = unbounded(create_link, [&name](XDR* xdrs) {
    long client = 7;
    bool_t lock = 0;
    u_long timeout = 0;
    char* text = name.data();
    // Fields in the order of Create_LinkParms: clientId, lockDevice, lock_timeout, device.
    return xdr_long(xdrs, &client) && xdr_bool(xdrs, &lock) && xdr_u_long(xdrs, &timeout) &&
           xdr_string(xdrs, &text, ~0u);
  });
  std::string data((1 << 20) + 1, 'A');
  const std::string write = unbounded(device_write, [&data, lid](XDR* xdrs) {
    long link = lid;
    u_long timeout = 1000;
    u_long lockTimeout = 0;
    long flags = kEnd;
    char* bytes = data.data();
    u_int length = static_cast<u_int>(data.size());
    return xdr_long(xdrs, &link) && xdr_u_long(xdrs, &timeout) && xdr_u_long(xdrs, &lockTimeout) &&
           xdr_long(xdrs, &flags) && xdr_bytes(xdrs, &bytes, &length, ~0u);
  });
  for (const std::string* call : {&create, &write})
    EXPECT_EQ(DecodeReply<Device_Error>(Handle(kCore, *call), nullptr, nullptr),
              static_cast<uint32_t>(GARBAGE_ARGS));
  // Only the link made at the start exists, so the refused create made none.
  EXPECT_EQ(service_.Links(), 1u);
  EXPECT_EQ(Query(lid, "*IDN?\n"), std::string(kIdentity) + "\n");  // the link is unharmed
}

// A link belongs to the connection that made it: every call of another connection naming it
// answers error 4 and changes nothing, however it names the link.
TEST_F(Vxi11Test, AnotherConnectionsLinkIsNotItsToUse) {
  // Makes the link with the lock, so the lock stays held while another connection tries each call.
  const int32_t owned = CreateLink(kCore, "inst0", true).lid;  // holding the lock
  ASSERT_TRUE(lock_.HeldByOther(-1));
  EXPECT_EQ(Write(owned, "*IDN?\n"), 0);  // an answer waits for its owner
  Device_ReadParms read{};
  read.lid = owned;
  read.requestSize = 1024;
  Device_LockParms lockParms{owned, 0, 0};
  Device_GenericParms generic{owned, 0, 0, 1000};
  Device_Link link = owned;
  // BOGUS on the owner's link would queue -113 there. The status check at the end shows it never
  // ran.
  const std::string stranger = WriteRecord(owned, "BOGUS\n");  // would queue -113 in the owner's queue
  const struct {
    const char* what;
    std::string call;
  } cases[] = {
      {"device_write", stranger},
      {"device_read", CallRecord(kVxi11CoreProgram, device_read, xdr_Device_ReadParms, &read)},
      {"device_readstb", CallRecord(kVxi11CoreProgram, device_readstb, xdr_Device_GenericParms, &generic)},
      {"device_clear", CallRecord(kVxi11CoreProgram, device_clear, xdr_Device_GenericParms, &generic)},
      {"device_trigger", CallRecord(kVxi11CoreProgram, device_trigger, xdr_Device_GenericParms, &generic)},
      {"device_lock", CallRecord(kVxi11CoreProgram, device_lock, xdr_Device_LockParms, &lockParms)},
      {"device_unlock", CallRecord(kVxi11CoreProgram, device_unlock, xdr_Device_Link, &link)},
      {"destroy_link", CallRecord(kVxi11CoreProgram, destroy_link, xdr_Device_Link, &link)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string reply = Handle(kOtherCore, c.call);
    ASSERT_FALSE(reply.empty());
    std::string stream = reply;
    std::string record;
    ASSERT_EQ(rpc::TakeRecord(stream, record), rpc::Take::Record);
    // Every reply of these calls starts its results with the error.
    XDR xdrs;
    xdrmem_create(&xdrs, record.data(), static_cast<u_int>(record.size()), XDR_DECODE);
    // Six reply header words, then the first result word, which is the error in each of these
    // results.
    uint32_t words[7] = {};
    for (uint32_t& word : words) EXPECT_TRUE(xdr_u_int32_t(&xdrs, &word));
    xdr_destroy(&xdrs);
    EXPECT_EQ(words[5], static_cast<uint32_t>(SUCCESS));
    EXPECT_EQ(words[6], static_cast<uint32_t>(kVxiInvalidLink));
  }
  // The owner finds everything as it left it: its link, its lock, its unread answer.
  EXPECT_EQ(service_.Links(), 1u);
  EXPECT_TRUE(lock_.HeldByOther(-1));
  const std::optional<ReadResult> answer = Read(owned);
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->data, std::string(kIdentity) + "\n");
  EXPECT_EQ(ReadStb(owned).stb & 0x04, 0) << "nothing the stranger wrote ran on the owner's link";
  EXPECT_EQ(OnLink(kVxi11CoreProgram, device_unlock, owned), 0);
}

// The abort channel aborts the waits of its own client address only, and serves nothing else;
// the core channel does not take abort calls.
TEST_F(Vxi11Test, AbortChannelServesItsAddressAndItsProgramOnly) {
  // kOtherCore gets its own address, so the two core connections come from different clients.
  peers_[kOtherCore] = "192.0.2.10:555";
  const int32_t lid = CreateLink().lid;
  EXPECT_FALSE(Read(lid, 1024, 0, 0, 10000).has_value());
  // The abort channel now comes from the other address, so its abort is refused and the read keeps
  // waiting.
  peers_[kAbortChannel] = "192.0.2.10:556";
  EXPECT_EQ(OnLink(kVxi11AbortProgram, device_abort, lid, kAbortChannel), kVxiInvalidLink)
      << "another address";
  EXPECT_TRUE(PollAt(now_ + 10).empty()) << "the read still waits";
  // Without an entry the abort channel shares kCore's default address, so the abort succeeds and
  // the next poll ends the read.
  peers_.erase(kAbortChannel);
  EXPECT_EQ(OnLink(kVxi11AbortProgram, device_abort, lid, kAbortChannel), 0) << "its own address";
  EXPECT_EQ(PollAt(now_ + 10).size(), 1u);

  Create_LinkParms parms{};
  parms.device = const_cast<char*>("inst0");
  const std::string create = CallRecord(kVxi11CoreProgram, create_link, xdr_Create_LinkParms, &parms);
  // The abort channel refuses the core program, and the core channel refuses the abort program.
  EXPECT_EQ(DecodeReply<Device_Error>(Handle(kAbortChannel, create), nullptr, nullptr),
            static_cast<uint32_t>(PROG_UNAVAIL));
  Device_Link link = lid;
  EXPECT_EQ(DecodeReply<Device_Error>(
                Handle(kCore, CallRecord(kVxi11AbortProgram, device_abort, xdr_Device_Link, &link)), nullptr,
                nullptr),
            static_cast<uint32_t>(PROG_UNAVAIL));
  EXPECT_EQ(service_.Links(), 1u) << "no link made through the abort port";
}

TEST_F(Vxi11Test, DeviceNameWithANulIsRefused) {
  // xdr_string encodes by strlen: the name with its NUL goes in as raw bytes.
  const std::string name("inst0\0evil", 10);
  // A header-only call. The argument words are appended by hand in network byte order: clientId 7,
  // lockDevice 0, lock_timeout 0, then the string length 10.
  std::string record = CallRecord<Device_Error>(kVxi11CoreProgram, create_link, nullptr, nullptr);
  for (uint32_t word : {7u, 0u, 0u, static_cast<uint32_t>(name.size())}) {
    const uint32_t big = htonl(word);
    record.append(reinterpret_cast<const char*>(&big), 4);
  }
  // Ten name bytes plus two zero bytes make twelve, a multiple of four as XDR requires.
  record += name + std::string(2, '\0');  // padded to four bytes
  Create_LinkResp result{};
  EXPECT_EQ(DecodeReply(Handle(kCore, record), xdr_Create_LinkResp, &result), static_cast<uint32_t>(SUCCESS));
  EXPECT_EQ(result.error, kVxiDeviceNotAccessible);
  EXPECT_EQ(service_.Links(), 0u);
}

// A client that pipelines reads with the longest time-out has 16 of them wait per link; the next
// is answered at once and its connection is to be closed.
TEST_F(Vxi11Test, WaitingCallsPerLinkAreCapped) {
  const int32_t lid = CreateLink().lid;
  // Each read uses the longest time-out, so none end during the test.
  for (size_t i = 0; i < kVxi11MaxWaitingCalls; ++i)
    ASSERT_FALSE(Read(lid, 1024, 0, 0, ~0u).has_value()) << i;
  EXPECT_FALSE(service_.TakeMustClose(kCore));
  // The read over the cap is answered at once with an I/O time-out and flags the connection for
  // closing.
  const std::optional<ReadResult> refused = Read(lid, 1024, 0, 0, ~0u);
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(refused->error, kVxiIoTimeout);
  EXPECT_TRUE(service_.TakeMustClose(kCore));
  EXPECT_FALSE(service_.TakeMustClose(kCore)) << "said once";
  // Closing the connection drops every waiting read.
  service_.Closed(kCore);
  EXPECT_FALSE(service_.Waiting());
}

TEST_F(Vxi11Test, LinksAreCountedByClientAddress) {
  peers_[kOtherCore] = "192.0.2.10:555";
  CreateLink();
  CreateLink();
  CreateLink(kOtherCore);
  // Links are counted by the host part of the address, without the port, and also per connection.
  EXPECT_EQ(service_.LinksFrom("192.0.2.9"), 2u);
  EXPECT_EQ(service_.LinksFrom("192.0.2.10"), 1u);
  EXPECT_EQ(service_.LinksOf(kCore), 2u);
  // A connection's first link takes the place its connection holds: the limit is not asked.
  maxLinks_ = 0;
  EXPECT_EQ(CreateLink(kCore + 10).error, 0);
  // The second link of that connection asks the limit, which maxLinks_ = 0 refuses.
  EXPECT_EQ(CreateLink(kCore + 10).error, kVxiOutOfResources);
}

TEST(ClientSessionTest, WhatOnlyReads) {
  const struct {
    const char* message;
    bool onlyReads;
  } cases[] = {
      {"*IDN?", true},
      {"CARD1:CHAN1:LEV?;FREQ?", true},
      {"SYST:ERR?", true},
      {"not a : message \"", true},  // it only queues a syntax error
      {"*OPC?", false},              // waits for what is pending
      {"CARD1:CHAN1:LEV 3.3", false},
      {"CARD1:CHAN1:LEV?;LEV 3.3", false},
      {"*CLS", false},
      {"SYST:LOCK:REL", false},
  };
  // OnlyReads is true when a message has only queries, or nothing that parses. *OPC?, settings,
  // and any message mixing a setting with a query are false.
  for (const auto& c : cases) EXPECT_EQ(OnlyReads(c.message), c.onlyReads) << c.message;
}

TEST(ClientSessionTest, LockCommandsAndRefusedSettings) {
  ExclusiveLock lock;
  ClientIds ids;
  // A null host is enough here. ids.Next gives each session its own id, which the lock compares.
  ClientSession first(nullptr, lock, ids.Next(), "192.0.2.2:1000");
  auto answer = [](ClientSession& session, const std::string& message) {
    // Push hands over a whole message with no framing. Run(false) runs it as if the program were
    // free.
    session.Push(message);
    session.Run(false);
    std::string text;
    for (const std::string& response : session.Responses()) text += response;
    session.Responses().clear();
    return text;
  };
  {
    ClientSession second(nullptr, lock, ids.Next(), "192.0.2.3:2000");
    EXPECT_EQ(answer(first, "SYST:LOCK:OWN?"), "\"NONE\"\n");
    EXPECT_EQ(answer(second, "SYST:LOCK:REQ?"), "1\n");
    EXPECT_EQ(answer(second, "SYST:LOCK:REQ?"), "1\n");  // already its own
    // The first session's request fails, and OWN? then shows the holder's peer text.
    EXPECT_EQ(answer(first, "SYST:LOCK:REQ?;:SYST:LOCK:OWN?"), "0;\"192.0.2.3:2000\"\n");
    EXPECT_EQ(answer(second, "SYST:LOCK:OWN?"), "\"SELF\"\n");
    // Both *RST and the setting are refused with -203 and queue one error each. *IDN? still
    // answers, and the two SYST:ERR? read the errors back.
    EXPECT_EQ(answer(first, "*RST;*IDN?;CARD1:CHAN1:LEV 3.3;:SYST:ERR?;:SYST:ERR?"),
              std::string(kIdentity) + ";-203,\"Command protected\";-203,\"Command protected\"\n");
    // *CLS from the session without the lock still runs on its own registers.
    EXPECT_EQ(answer(first, "*CLS;SYST:ERR?"), "0,\"No error\"\n");  // its own registers stay its own
    answer(first, "SYST:LOCK:REL");                                  // not its lock: nothing changes
    EXPECT_TRUE(lock.HeldByOther(first.Id()));
  }  // the lock goes with its client
  EXPECT_TRUE(lock.Free());
  EXPECT_EQ(answer(first, "SYST:LOCK:REQ?"), "1\n");
  answer(first, "SYST:LOCK:REL");
  EXPECT_TRUE(lock.Free());
}

TEST(RpcRecordTest, FragmentsJoinPartialWaitsOversizedBreaks) {
  // Builds a big-endian record mark. The high bit marks the last fragment, and the low bits give
  // its length.
  auto mark = [](uint32_t value) {
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i) bytes[static_cast<size_t>(i)] = static_cast<char>(value >> (24 - 8 * i));
    return bytes;
  };
  // "abc" in a non-last fragment and "de" in a last one join to "abcde". The trailing mark of
  // length 1 has no data yet.
  std::string stream = mark(3) + "abc" + mark(0x80000002u) + "de" + mark(0x80000001u);
  std::string record;
  EXPECT_EQ(rpc::TakeRecord(stream, record), rpc::Take::Record);
  EXPECT_EQ(record, "abcde");
  // NeedMore leaves the mark in the stream. The byte added next completes that record.
  EXPECT_EQ(rpc::TakeRecord(stream, record), rpc::Take::NeedMore);
  stream += "f";
  EXPECT_EQ(rpc::TakeRecord(stream, record), rpc::Take::Record);
  EXPECT_EQ(record, "f");
  EXPECT_TRUE(stream.empty());
  // A length over kMaxRecordBytes breaks the stream at once, before any data arrives.
  stream = mark(0x80000000u | static_cast<uint32_t>(rpc::kMaxRecordBytes + 1));
  EXPECT_EQ(rpc::TakeRecord(stream, record), rpc::Take::Broken);
  // Empty fragments count: a stream of them cannot grow the unfinished record without bound.
  const struct {
    const char* what;
    size_t emptyFragments;
    rpc::Take take;
  } cases[] = {
      {"a few empty fragments, then the last", 3, rpc::Take::Record},
      {"as many as a record may have", rpc::kMaxFragments - 1, rpc::Take::Record},
      {"one more than a record may have", rpc::kMaxFragments, rpc::Take::Broken},
      {"a flood of them", 2u << 20, rpc::Take::Broken},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    stream.clear();
    // kMaxFragments - 1 empty fragments plus the last make kMaxFragments fragments, which is
    // allowed. One more empty fragment breaks the stream.
    for (size_t i = 0; i < c.emptyFragments; ++i) stream += mark(0);
    stream += mark(0x80000001u) + "g";
    EXPECT_EQ(rpc::TakeRecord(stream, record), c.take);
  }
}

}  // namespace
}  // namespace kx24::remote
