// A session without sockets: framing of the client's bytes, lines that wait while the program is
// busy, device clear, and the status registers a session keeps.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "remote/client_session.h"
#include "remote/instrument_state.h"
#include "remote/scpi_commands.h"

using namespace kx24::remote;

namespace {

// NestedLoopRunning reports the dialog flag, so a test switches the session between a free and a
// busy program by setting it. Rtl24Mgr gives null, so no driver library is reachable from these
// sessions.
struct Host : RemoteHost {
  void SetupChanged(int32_t, bool) override {}
  bool NestedLoopRunning() const override { return dialog; }
  kx24::kx24rtlmgrclass* Rtl24Mgr() const override { return nullptr; }
  bool dialog = false;
};

class SessionTest : public ::testing::Test {
 protected:
  // Hands the chunks over one by one and runs the session after each.
  std::string Exchange(const std::vector<std::string>& chunks) {
    for (const std::string& chunk : chunks) {
      session.Receive(chunk);
      session.Run(host.dialog);
    }
    return TakeResponses();
  }
  std::string TakeResponses() {
    std::string all;
    for (const std::string& response : session.Responses()) all += response;
    // Clearing after joining makes each call return only the answers produced since the previous
    // call, so exchanges can be checked one by one.
    session.Responses().clear();
    return all;
  }
  InstrumentState& State() { return session.Executor().State(); }
  // Pop gives 0 on an empty queue (see the last two checks of ErrorQueue below), so NextError() ==
  // 0 means no error is queued.
  int NextError() { return State().Errors().Pop(); }

  Host host;
  ExclusiveLock lock;
  // Members are built in declaration order, so host and lock exist before the session that takes
  // their addresses is constructed.
  ClientSession session{&host, lock, 1, "192.0.2.7:40000"};
};

// The exact answer to one *IDN?: the identity followed by LF.
const std::string kIdn = std::string(kIdentity) + "\n";

}  // namespace

TEST_F(SessionTest, FramesLinesFromAnySplit) {
  struct Case {
    std::vector<std::string> chunks;
    std::string answers;
  };
  // All cases share one fixture and run in order. The fifth leaves "*IDN?" pending without a line
  // end, and the sixth completes it with a lone "\n". A CR before LF is dropped, and splits inside
  // the header or between CR and LF change nothing.
  const Case cases[] = {
      {{"*IDN?\n"}, kIdn},
      {{"*IDN?\r\n"}, kIdn},
      {{"*I", "DN", "?\r", "\n"}, kIdn},
      {{"*IDN?\n*OPC?\n"}, kIdn + "1\n"},
      {{"*IDN?"}, ""},   // no line end yet
      {{"\n"}, kIdn},    // the line above, now complete
      {{"\n\r\n"}, ""},  // empty lines answer nothing
  };
  for (const Case& c : cases) {
    std::string shown;
    // Joins the chunks with "|" so a failure shows where the splits were, e.g. "*I|DN|?\r|\n|".
    for (const std::string& chunk : c.chunks) shown += chunk + "|";
    EXPECT_EQ(Exchange(c.chunks), c.answers) << shown;
    EXPECT_EQ(State().Errors().Count(), 0u) << shown;
  }
}

// A line is unfinished while bytes after the last LF are pending. An empty chunk leaves it
// finished, and "*IDN?\n*OP" is unfinished because of the tail after its LF.
TEST_F(SessionTest, AnUnfinishedLineIsSeenUntilItsEnd) {
  const struct {
    const char* chunk;
    bool unfinished;
  } steps[] = {
      {"", false}, {"*ID", true}, {"N?", true}, {"\n", false}, {"*IDN?\n*OP", true}, {"C?\r\n", false},
  };
  for (const auto& step : steps) {
    session.Receive(step.chunk);
    EXPECT_EQ(session.LineUnfinished(), step.unfinished) << step.chunk;
  }
  // This line is over kMaxLineBytes with no LF, so it is being discarded, yet it still counts as
  // unfinished until the LF at the next Receive.
  session.Receive(std::string(ClientSession::kMaxLineBytes + 10, 'A'));
  EXPECT_TRUE(session.LineUnfinished()) << "an overlong line being discarded is unfinished too";
  session.Receive("\n");
  EXPECT_FALSE(session.LineUnfinished());
}

TEST_F(SessionTest, AnOverlongMessageQueuesOverrunAndTheSessionGoesOn) {
  struct Case {
    std::vector<std::string> chunks;
    bool overrun;
  };
  // The limit spaces plus the five bytes of "*OPC?" make a line of exactly kMaxLineBytes, which
  // still answers "1". One extra space, as in the third case, overruns. In the fourth case the
  // overrun comes in a later chunk, and the "*IDN?" in the same message is dropped with it.
  const std::string limit(ClientSession::kMaxLineBytes - 5, ' ');  // with "*OPC?": exactly the limit
  const Case cases[] = {
      {{"*OPC?" + limit + "\n"}, false},
      {{"*OPC?" + limit + "\r\n"}, false},  // the CR is not counted
      {{"*OPC?" + limit + " \n"}, true},
      {{"*OPC?" + limit, " ", "*IDN?\n"}, true},  // the rest of the message is discarded up to its LF
      {{std::string(100000, 'A') + "\n"}, true},
      {{std::string(3000, 'A'), std::string(3000, 'B'), std::string(3000, 'C'), "\n"}, true},
  };
  for (const Case& c : cases) {
    const std::string answers = Exchange(c.chunks);
    // On overrun the whole line is discarded, so nothing answers, not even the "*IDN?" that
    // follows in the same message.
    EXPECT_EQ(answers, c.overrun ? "" : "1\n") << c.chunks.size();
    EXPECT_EQ(NextError(), c.overrun ? kInputBufferOverrun : 0) << c.chunks.size();
    EXPECT_EQ(NextError(), 0) << "one error per message";
    // TakeEventStatus reads and clears the ESR, so each case starts with an empty register.
    EXPECT_EQ((State().TakeEventStatus() & kEsrDeviceDependentError) != 0, c.overrun);
    EXPECT_EQ(Exchange({"*IDN?\n"}), kIdn) << "the session goes on";
  }
}

TEST_F(SessionTest, TheEndMarkOfATransportEndsALine) {
  // The second argument marks the transport's end of message, which ends a line that has no LF.
  session.Receive("*IDN?", true);
  session.Run(false);
  EXPECT_EQ(TakeResponses(), kIdn);
  session.Receive("*IDN?\n", true);  // a line end and the mark: one line
  session.Run(false);
  EXPECT_EQ(TakeResponses(), kIdn);
  EXPECT_EQ(NextError(), 0);
}

// While the dialog runs, plain queries answer at once. A line that is not a plain query, such as
// BOGUS, waits, and so does every line behind it, even plain queries, so answers keep their order.
TEST_F(SessionTest, WhileADialogRunsOnlyPlainQueriesGoAheadInOrder) {
  host.dialog = true;
  EXPECT_EQ(Exchange({"*IDN?\nSYST:ERR?\n"}), kIdn + "0,\"No error\"\n");
  // A line that is not a plain query waits, and every line behind it.
  EXPECT_EQ(Exchange({"BOGUS\nSYST:ERR?\n*IDN?\n"}), "");
  EXPECT_TRUE(session.Waiting());
  EXPECT_EQ(Exchange({"*OPC?\n"}), "") << "*OPC? waits for what runs";
  EXPECT_EQ(Exchange({"*TST?\n"}), "") << "and so does the self-test";
  host.dialog = false;
  session.Run(false);
  EXPECT_FALSE(session.Waiting());
  // The backlog runs in order once the dialog ends: BOGUS queues -113, SYST:ERR? reports it, then
  // *IDN?, then "1" from *OPC? and "1" from *TST?.
  EXPECT_EQ(TakeResponses(), "-113,\"Undefined header\"\n" + kIdn + "1\n1\n");  // no driver library here
}

TEST_F(SessionTest, WaitingLinesAreBoundedByStoppingInput) {
  host.dialog = true;
  const std::string line = "BOGUS" + std::string(1000, ' ') + "\n";
  size_t sent = 0;
  // Each line is 1006 bytes and waits because Run gets true. The 2 * kMaxWaitingBytes guard ends
  // the loop even if input is never refused.
  while (session.AcceptsInput() && sent < 2 * ClientSession::kMaxWaitingBytes) {
    session.Receive(line);
    session.Run(true);
    sent += line.size();
  }
  EXPECT_FALSE(session.AcceptsInput());
  EXPECT_GE(sent, ClientSession::kMaxWaitingBytes);
  // Input stops within about one line past kMaxWaitingBytes.
  EXPECT_LT(sent, ClientSession::kMaxWaitingBytes + 2 * line.size());
  host.dialog = false;
  // Running the backlog with the program free empties it and opens input again.
  session.Run(false);
  EXPECT_TRUE(session.AcceptsInput());
  EXPECT_FALSE(session.Waiting());
}

TEST_F(SessionTest, DeviceClearDropsWaitingLinesAndAnswersButKeepsTheStatus) {
  // Queues -113 from BOGUS before the clear, and takes the answers so none are pending.
  Exchange({"BOGUS\n*IDN?\n"});
  host.dialog = true;
  // The first *IDN? answers at once, BOGUS waits, the second *IDN? waits behind it, and "*ID"
  // stays a partial line.
  session.Receive("*IDN?\nBOGUS\n*IDN?\n*ID");
  session.Run(true);
  ASSERT_TRUE(session.Waiting());
  ASSERT_GT(session.ResponseBytes(), 0u);
  // Device clear drops the waiting lines, the pending answer and the partial line, but leaves the
  // error queue and the ESR.
  session.Clear();
  EXPECT_FALSE(session.Waiting());
  EXPECT_EQ(session.ResponseBytes(), 0u);
  host.dialog = false;
  // "N?" no longer completes "*ID", so no identity comes back. SYST:ERR? pops the -113 queued
  // before the clear.
  EXPECT_EQ(Exchange({"N?\nSYST:ERR?\n"}), "-113,\"Undefined header\"\n")
      << "the half line went too (no *IDN? answer); the error queued before the clear stays";
  EXPECT_NE(State().EventStatus() & kEsrCommandError, 0);
}

TEST_F(SessionTest, TheStatusByteOfASerialPoll) {
  // The status byte starts at 0. An unread answer sets message-available, and a queued error sets
  // the error-queue bit.
  EXPECT_EQ(session.StatusByte(), 0);
  session.Receive("*IDN?\n");
  session.Run(false);
  EXPECT_EQ(session.StatusByte(), kStbMessageAvailable) << "an answer waits";
  TakeResponses();
  Exchange({"BOGUS\n"});
  EXPECT_EQ(session.StatusByte(), kStbErrorQueue);
  host.dialog = true;
  EXPECT_EQ(session.StatusByte(), kStbErrorQueue) << "OPERation bit 8 is not enabled";
  // Enabling 0x0100 lets the dialog's latched operation event reach the status byte as the
  // operation summary.
  State().operation.enable = 0x0100;
  EXPECT_EQ(session.StatusByte(), kStbErrorQueue | kStbOperation) << "the dialog's rising edge, enabled";
}

// The event register latches condition bits that pass the transition filters, until TakeEvent
// reads and clears it. For example, positive 0x0100 with condition 0x0300 passes only 0x0100.
// Through kScpiRegisterMask, 0xFFFF becomes 0x7FFF.
TEST(StatusRegister, TransitionFiltersLatchEventsUntilRead) {
  struct Case {
    uint16_t positive, negative;
    std::vector<uint16_t> conditions;
    uint16_t event;
  };
  const Case cases[] = {
      {kScpiRegisterMask, 0, {0x0200}, 0x0200},          // rising edge, the preset filter
      {kScpiRegisterMask, 0, {0x0200, 0}, 0x0200},       // latched after the condition went
      {kScpiRegisterMask, 0, {0x0200, 0x0200}, 0x0200},  // no second event from a steady bit
      {0, 0x0200, {0x0200}, 0},                          // only falling edges pass
      {0, 0x0200, {0x0200, 0}, 0x0200},
      {0x0100, 0, {0x0300}, 0x0100},
      {kScpiRegisterMask, 0, {0xFFFF}, 0x7FFF},  // bit 15 is never set
  };
  for (const Case& c : cases) {
    StatusRegister reg;
    reg.positiveTransition = c.positive;
    reg.negativeTransition = c.negative;
    for (uint16_t condition : c.conditions) reg.SetCondition(condition);
    EXPECT_EQ(reg.TakeEvent(), c.event) << c.positive << "/" << c.negative;
    EXPECT_EQ(reg.TakeEvent(), 0) << "reading clears";
    // The condition keeps the last value given, masked.
    EXPECT_EQ(reg.condition, c.conditions.back() & kScpiRegisterMask) << "the condition is not cleared";
  }
}

// Each error code sets its class bit in the ESR. The event summary appears only when
// eventStatusEnable holds that bit, and the master summary only when serviceRequestEnable holds
// the event summary.
TEST(InstrumentState, ErrorsSetTheirClassBitAndTheSummariesReachTheStatusByte) {
  struct Case {
    int code;
    uint8_t esr;
  };
  const Case cases[] = {
      {-101, kEsrCommandError},   {-113, kEsrCommandError},         {-222, kEsrExecutionError},
      {-241, kEsrExecutionError}, {-350, kEsrDeviceDependentError}, {-363, kEsrDeviceDependentError},
      {-410, kEsrQueryError}};
  for (const Case& c : cases) {
    InstrumentState state;
    state.PushError(c.code);
    EXPECT_EQ(state.EventStatus(), c.esr) << c.code;
    EXPECT_EQ(state.StatusByte(false), kStbErrorQueue) << "not enabled: no event summary";
    state.eventStatusEnable = c.esr;
    EXPECT_EQ(state.StatusByte(false), kStbErrorQueue | kStbEventStatus) << c.code;
    state.serviceRequestEnable = kStbEventStatus;
    EXPECT_EQ(state.StatusByte(false), kStbErrorQueue | kStbEventStatus | kStbMasterSummary) << c.code;
    EXPECT_EQ(state.TakeEventStatus(), c.esr);
    // After TakeEventStatus clears the ESR, the summaries drop. The error-queue bit stays because
    // the error is still queued.
    EXPECT_EQ(state.StatusByte(false), kStbErrorQueue) << "the summary follows the register";
  }
}

TEST(InstrumentState, OperationAndQuestionableSummariesFollowTheirEnables) {
  InstrumentState state;
  // Sets the operation condition to 0x0200 and the questionable condition to 0x0400. Both rise
  // through the preset positive filters, but their summaries stay off until enabled.
  state.SetConditions(0x0200, 0x0400);
  EXPECT_EQ(state.StatusByte(false), 0);
  state.operation.enable = 0x0200;
  EXPECT_EQ(state.StatusByte(false), kStbOperation);
  state.questionable.enable = 0x0400;
  EXPECT_EQ(state.StatusByte(false), kStbOperation | kStbQuestionable);
  state.serviceRequestEnable = kStbQuestionable;
  EXPECT_EQ(state.StatusByte(false), kStbOperation | kStbQuestionable | kStbMasterSummary);
  state.serviceRequestEnable = kStbMessageAvailable;
  EXPECT_EQ(state.StatusByte(false), kStbOperation | kStbQuestionable);
  // The argument adds message-available, which serviceRequestEnable turns into the master summary.
  EXPECT_EQ(state.StatusByte(true),
            kStbOperation | kStbQuestionable | kStbMessageAvailable | kStbMasterSummary);
  state.Clear();
  EXPECT_EQ(state.StatusByte(false), 0) << "*CLS empties the events";
  EXPECT_EQ(state.operation.enable, 0x0200) << "and keeps the enables";
  EXPECT_EQ(state.questionable.condition, 0x0400) << "and the conditions";
  state.operation.negativeTransition = 0x0200;
  // Preset resets the enables to 0 and the filters to rising edges only, whatever they held.
  state.Preset();
  EXPECT_EQ(state.operation.enable, 0);
  EXPECT_EQ(state.questionable.enable, 0);
  EXPECT_EQ(state.operation.positiveTransition, kScpiRegisterMask);
  EXPECT_EQ(state.operation.negativeTransition, 0);
}

TEST(ErrorQueue, KeepsOrderAndTellsOfOverflowInItsLastPlace) {
  ErrorQueue queue;
  // Pushes -101 to -120, more than kCapacity, so the count stops at capacity.
  for (int i = 1; i <= 20; ++i) queue.Push(-100 - i);
  EXPECT_EQ(queue.Count(), ErrorQueue::kCapacity);
  // The first kCapacity - 1 codes come back in push order. The last place holds -350 in place of
  // the rest, and then the queue is empty.
  for (int i = 1; i < static_cast<int>(ErrorQueue::kCapacity); ++i) EXPECT_EQ(queue.Pop(), -100 - i);
  EXPECT_EQ(queue.Pop(), -350);
  EXPECT_EQ(queue.Pop(), 0);
}
