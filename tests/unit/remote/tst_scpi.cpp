// The SCPI parser and the commands over simulated cards and over the stand-in library's cards:
// tables of lines, answers, queued errors and the status registers after them.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "../hardware/hardware_fixture.h"
#include "cards_host.h"
#include "platform/atomic_file.h"
#include "remote/client_session.h"
#include "remote/device_conditions.h"
#include "remote/remote_settings.h"
#include "remote/scpi_commands.h"
#include "remote/scpi_numbers.h"
#include "setup/channel_rules.h"
#include "setup/setup_files.h"
#include "support/formatting.h"
#include "test_support/no_descriptor_left.h"
#include "test_support/unprivileged.h"

using namespace kx24;
using namespace kx24::remote;

// Exercises the remote-control command layer end to end. It checks the program-message parser and
// numeric-parameter conversion on their own, then a ScpiExecutor bound to a CardsHost over
// simulated or library-backed cards. Most tests feed tables of lines through Execute and compare
// the joined response text, the codes left in the error queue and the standard event status
// register, which TakeEventStatus reads and clears after each row. Rows of one table run in order
// on one executor, so each row sees the registers, enables and channel settings the rows before it
// left. Other tests cover setup files, the error-queue limit, the rate-limited setting log,
// remote-control settings and the command table against the project's documentation.
TEST(ScpiParser, HeadersSuffixesQueriesAndCompounds) {
  // The second command has no leading colon, so it continues the first one's CARD2:CHAN1 path and
  // only its last node changes; the parameter keeps its unit text, 4.8 MHz, for the numeric
  // conversion to read later.
  const auto commands = ParseProgramMessage("card2:chan1:FREQ 4.8 MHz;LEV 2.5;:CARD:COUN?;*IDN?");
  ASSERT_TRUE(commands);
  ASSERT_EQ(commands->size(), 4u);
  EXPECT_EQ((*commands)[0].nodes.size(), 3u);
  // Headers come out upper-cased: the typed card2 gives mnemonic CARD with suffix 2.
  EXPECT_EQ((*commands)[0].nodes[0].mnemonic, "CARD");
  EXPECT_EQ((*commands)[0].nodes[0].suffix, 2);
  EXPECT_EQ((*commands)[0].parameters, std::vector<std::string>{"4.8 MHz"});
  EXPECT_EQ((*commands)[1].nodes[1].mnemonic, "CHAN") << "continues from the previous path";
  EXPECT_EQ((*commands)[1].nodes[2].mnemonic, "LEV");
  EXPECT_TRUE((*commands)[2].query);
  EXPECT_EQ((*commands)[2].nodes.size(), 2u) << "a leading colon starts at the root";
  EXPECT_TRUE((*commands)[3].common);
  // One line the parser must refuse, with the code it must write through the error pointer.
  struct Broken {
    const char* line;
    int error;
  };
  // -102 covers malformed structure: an unclosed string, a quote or an empty node inside a header,
  // a header starting with a digit, a trailing comma, a bare star and empty commands. -101 covers
  // characters outside the accepted set: control bytes, DEL, @ in a header, % in bare data and
  // control bytes inside a string.
  const Broken broken[] = {
      {"CARD1:SET:SAVE \"open", -102},
      {"CA\"RD1:MODE UP", -102},
      {"CARD1::MODE UP", -102},
      {"9CARD?", -102},
      {"CARD1:MODE UP,", -102},
      {"*?", -102},
      {";;", -102},
      {"*IDN?\x01", -101},
      {"CARD1:CH@N1:MODE UP", -101},
      {"CARD1:CHAN1:FREQ 5%", -101},
      {"*IDN?\x7f", -101},
      {"CARD1:SET:SAVE \"a\tb\x02\"", -101},
  };
  for (const Broken& b : broken) {
    // error starts at 0, so a refusal that never wrote a code fails the comparison.
    int error = 0;
    EXPECT_FALSE(ParseProgramMessage(b.line, &error)) << b.line;
    EXPECT_EQ(error, b.error) << b.line;
  }
  // Characters refused in headers and bare data, such as @ and %, are accepted inside a quoted
  // string; only the control bytes of the last row above are refused there.
  EXPECT_TRUE(ParseProgramMessage("CARD1:SET:SAVE \"a@b%c\"")) << "any printable character in a string";
  // A suffix too long to hold does not fail the parse; the node is marked with kSuffixTooLong, and
  // the executor answers that with -114, as CARD99999999999 shows in ErrorNumbersAsATable.
  EXPECT_EQ((*ParseProgramMessage("CARD1234567890:DES?"))[0].nodes[0].suffix, kSuffixTooLong);
  // A mnemonic matches only its short form, the upper-case part of the pattern, or the whole long
  // form; a partial form such as FRE matches neither.
  EXPECT_TRUE(MatchesMnemonic("FREQ", "FREQuency"));
  EXPECT_TRUE(MatchesMnemonic("FREQUENCY", "FREQuency"));
  EXPECT_FALSE(MatchesMnemonic("FRE", "FREQuency"));
  // A doubled quote inside a quoted string reads as one quote; text without surrounding quotes
  // gives an empty optional.
  EXPECT_EQ(UnquotedString("\"a\"\"b\""), "a\"b");
  EXPECT_FALSE(UnquotedString("abc"));
}

// NumericValue returns 0 or an error code and writes value only on success; QueryLimit takes only
// a limit name.
TEST(ScpiNumbers, UnitsLimitsBasesAndRounding) {
  // The rows show the order minimum, maximum, default, step, then an optional unit. hertz runs
  // from 5 kHz to 10 MHz in whole kHz with default 5 kHz, level from 1.0 to 4.0 in steps of 0.1
  // with default 2.0, and byte over 0 to 255 in whole numbers.
  const NumericRule hertz{5000, 10000000, 5000, 1000, NumericUnit::Hertz};
  const NumericRule level{1.0, 4.0, 2.0, 0.1};
  const NumericRule byte{0, 255, 0, 1};
  // The rule is held by reference to the locals above; value is compared only when error is 0.
  struct Case {
    const char* text;
    const NumericRule& rule;
    int error;
    double value;
  };
  // Values are rounded to the step before the range check, halves away from zero. 4800.5 kHz
  // becomes 4801000 Hz. 4.9996 kHz is 4999.6 Hz and rounds up into range as 5000. 4.4 kHz rounds
  // to 4000 and 10000.5 kHz to 10001000, both out of range with -222. For bytes, -0.4 becomes 0
  // but -0.5 becomes -1 and is refused. An overflowing 1e400 counts as out of range, while nan,
  // inf and words are -104.
  const Case cases[] = {
      {"4.8 MHz", hertz, 0, 4800000},
      {"4.8MHZ", hertz, 0, 4800000},
      {"4800 kHz", hertz, 0, 4800000},
      {"4.8e6", hertz, 0, 4800000},
      {"4.8 E+6 HZ", hertz, 0, 4800000},
      {"4800.6 kHz", hertz, 0, 4801000},
      {"4800.5 kHz", hertz, 0, 4801000},
      {"4800.4 kHz", hertz, 0, 4800000},
      {"0.0048 GHz", hertz, 0, 4800000},
      {"4.8 MAHZ", hertz, 0, 4800000},
      {"4.9996 kHz", hertz, 0, 5000},
      {"4.4 kHz", hertz, -222, 0},
      {"10000.4 kHz", hertz, 0, 1e7},
      {"10000.5 kHz", hertz, -222, 0},
      {"MIN", hertz, 0, 5000},
      {"maximum", hertz, 0, 1e7},
      {"Def", hertz, 0, 5000},
      {"5 VOLT", hertz, -131, 0},
      {"5 THZ", hertz, -131, 0},
      {"abc", hertz, -104, 0},
      {"nan", hertz, -104, 0},
      {"1e400", hertz, -222, 0},
      {"#H10", hertz, -104, 0},
      {"3.35", level, 0, 3.4},
      {"3.34", level, 0, 3.3},
      {"1.15", level, 0, 1.2},
      {"2 V", level, -138, 0},
      {"inf", level, -104, 0},
      {"+2.5", level, 0, 2.5},
      {".5", level, -222, 0},
      {"#H3C", byte, 0, 60},
      {"#h3c", byte, 0, 60},
      {"#Q74", byte, 0, 60},
      {"#B111100", byte, 0, 60},
      {"#B2", byte, -104, 0},
      {"#Q8", byte, -104, 0},
      {"#HG", byte, -104, 0},
      {"#X1", byte, -104, 0},
      {"#H", byte, -104, 0},
      {"#H100", byte, -222, 0},
      {"59.5", byte, 0, 60},
      {"-0.4", byte, 0, 0},
      {"-0.5", byte, -222, 0},
      {"255.4", byte, 0, 255},
      {"1 HZ", byte, -138, 0},
  };
  // Both MHZ and MAHZ read as megahertz. A suffix the hertz unit does not know, such as VOLT or
  // THZ, gives -131, and any suffix on a unitless rule gives -138. The #H, #Q and #B forms are
  // taken only under the whole-number byte rule and give -104 under hertz, as do a missing digit
  // or a digit the base lacks.
  for (const Case& c : cases) {
    // -1 is no expected value, so a success that left value unwritten is caught.
    double value = -1;
    EXPECT_EQ(NumericValue(c.text, c.rule, value), c.error) << c.text;
    if (c.error == 0) {
      EXPECT_DOUBLE_EQ(value, c.value) << c.text;
    }
  }
  double value = 0;
  // A query's MAX answers the rule's maximum; a plain number is refused with -224, because a query
  // parameter only names a limit.
  EXPECT_EQ(QueryLimit("MAX", hertz, value), 0);
  EXPECT_EQ(value, 1e7);
  EXPECT_EQ(QueryLimit("5", hertz, value), -224);
}

namespace {

// The fixture runs over two simulated single-channel cards opened by HardwareTest. executor runs
// every line through host, which holds the fixture's manager; tests read host.changes as pairs of
// card index and an edited flag, one for each accepted setting.
class Scpi : public HardwareTest {
 protected:
  // The setting lines' limit is the process's, per address: each test starts with none used.
  Scpi() { SettingLines().Restart(); }
  void SetUp() override {
    // The simulation modes must be in place before StartAndOpen starts the program and opens the
    // cards under them.
    modes.SimulateHardware = true;
    modes.NumSimulatedCards = 2;
    StartAndOpen();
  }
  // Runs the line; returns the answer and then the error queue's first entry.
  std::pair<std::string, std::string> Send(const std::string& line) {
    // Every line comes from one fixed client address, which the log checks search for with
    // program.LogCount.
    const std::string answer = executor.Execute(line, "127.0.0.1:40000");
    // NextError pops the oldest entry, so later Sends see only what is left; an empty queue reads
    // 0,"No error".
    return {answer, executor.NextError()};
  }
  // Every error the queue holds, oldest first, emptying it.
  std::vector<int> Errors() {
    std::vector<int> codes;
    while (executor.QueuedErrors() > 0) codes.push_back(executor.State().Errors().Pop());
    return codes;
  }
  // card and channel are zero-based indexes, so Channel(0, 0) is what the commands call
  // CARD1:CHAN1.
  ChannelSetup& Channel(int card, int channel) { return manager->CardSetupOf(card)->UDConverter[channel]; }

  // host is declared before executor, and members are built in declaration order, so host exists
  // when executor takes its address.
  CardsHost host{manager};
  ScpiExecutor executor{&host};
};

// A line, its answer, the errors it queued and the event status register after it (read and
// cleared by the test).
struct Exchange {
  const char* line;
  const char* answer;
  std::vector<int> errors;
  // Tables whose loops compare only the answer put -1 here, and their rows' errors stay queued for
  // the rows after them.
  int eventStatus;
};

}  // namespace

// Each row is checked against the full text NextError gives. Card 3 answers -241 because only two
// cards are fitted, while CARD7 is past the suffix range and answers -114 before any card is
// looked up.
TEST_F(Scpi, QueriesAndErrorsAsATable) {
  const std::string none = "0,\"No error\"";
  struct Case {
    const char* line;
    const char* answer;
    const char* error;
  };
  const Case cases[] = {
      {"*IDN?", kIdentity, "0,\"No error\""},
      {"*OPC?", "1", "0,\"No error\""},
      {"SYST:VERS?", "1999.0", "0,\"No error\""},
      {"CARD:COUNt?", "2", "0,\"No error\""},
      {"CARD2:DES?", "\"UD Converter 2\"", "0,\"No error\""},
      {"card1:dual?", "0", "0,\"No error\""},
      {"CARD1:SIM?", "1", "0,\"No error\""},
      {"CARD1:CHAN1:MODE?", "DOWN", "0,\"No error\""},
      {"CARD1:CHAN1:LEV?", "2.0", "0,\"No error\""},
      {"CARD3:DES?", "", "-241,\"Hardware missing\""},
      {"CARD7:DES?", "", "-114,\"Header suffix out of range\""},
      {"CARD1:CHAN2:MODE?", "", "-241,\"Hardware missing\""},  // single-channel simulated cards
      {"CARD1:BOGUS?", "", "-113,\"Undefined header\""},
      {"BOGUS", "", "-113,\"Undefined header\""},
      {"CARD1:CHAN1:FREQ 3 kHz", "", "-222,\"Data out of range\""},
      {"CARD1:CHAN1:FREQ 10.5 MHZ", "", "-222,\"Data out of range\""},
      {"CARD1:CHAN1:FREQ nan", "", "-104,\"Data type error\""},
      {"CARD1:CHAN1:FREQ 5 GHZ", "", "-222,\"Data out of range\""},
      {"CARD1:CHAN1:LEV 4.5", "", "-222,\"Data out of range\""},
      {"CARD1:CHAN1:LEV inf", "", "-104,\"Data type error\""},
      {"CARD1:CHAN1:PRES 17", "", "-222,\"Data out of range\""},
      {"CARD1:CHAN1:PRES 0", "", "-222,\"Data out of range\""},
      {"CARD1:CHAN1:MODE SIDEWAYS", "", "-224,\"Illegal parameter value\""},
      {"CARD1:CHAN1:MODE", "", "-109,\"Missing parameter\""},
      {"CARD1:SET:SAVE \"../../etc/passwd\"", "", "-224,\"Illegal parameter value\""},
      {"CARD1:SET:SAVE name", "", "-104,\"Data type error\""},
      {"CARD1:SET:REC \"NOSUCHFILE\"", "", "-256,\"File name not found\""},
      {"CARD1:MODE \"unclosed", "", "-102,\"Syntax error\""},
  };
  for (const Case& c : cases) {
    const auto [answer, error] = Send(c.line);
    EXPECT_EQ(answer, c.answer) << c.line;
    EXPECT_EQ(error, c.error) << c.line;
  }
  // These are the values the channel held before the table, so equality shows none of the refused
  // FREQ or LEV rows reached the setup.
  EXPECT_EQ(Channel(0, 0).CarrierOutHz, 70000000.0) << "nothing out of range was applied";
  EXPECT_EQ(Channel(0, 0).Scale, 2.0);
  EXPECT_TRUE(host.changes.empty());
  EXPECT_EQ(program.LogCount("Remote 127.0.0.1:40000"), 0)
      << "refused commands change nothing and log nothing";
}

// Rows share one executor, so *ESE and *SRE values carry from row to row. Errors drains the queue
// after every row, and TakeEventStatus clears the register, so each row starts from an empty queue
// and a zero register.
TEST_F(Scpi, CommonCommandsAsATable) {
  const int cme = kEsrCommandError;
  const int exe = kEsrExecutionError;
  // *ESE 256 is refused with -222, yet the query after it still answers the unchanged 0. *SRE 255
  // reads back 191, which is 255 less bit 6's 64. *OPC sets bit 0, so *ESR? gives 1 and leaves the
  // register 0. BOGUS;*ESR? gives 32, the command error bit, while the -113 stays queued. *CLS
  // empties both, so the following row answers 0;0 with no errors.
  const Exchange exchanges[] = {
      {"*IDN?", kIdentity, {}, 0},
      {"*ESE 60;*ESE?", "60", {}, 0},
      {"*ESE #H3C;*ESE?", "60", {}, 0},
      {"*ESE #Q74;*ESE?", "60", {}, 0},
      {"*ESE #B111100;*ESE?", "60", {}, 0},
      {"*ESE 59.5;*ESE?", "60", {}, 0},
      {"*ESE MAX;*ESE?", "255", {}, 0},
      {"*ESE DEF;*ESE?", "0", {}, 0},
      {"*ESE 256;*ESE?", "0", {-222}, exe},
      {"*ESE", "", {-109}, cme},
      {"*ESE 1,2", "", {-108}, cme},
      {"*ESE? 5", "", {-108}, cme},
      {"*ESE 4 V", "", {-138}, cme},
      {"*SRE 32;*SRE?", "32", {}, 0},
      {"*SRE 255;*SRE?", "191", {}, 0},  // bit 6 cannot be enabled
      {"*SRE 0;*SRE?", "0", {}, 0},
      {"*OPC;*ESR?", "1", {}, 0},
      {"*OPC?", "1", {}, 0},
      {"*WAI;*OPC?", "1", {}, 0},
      {"*WAI 1", "", {-108}, cme},
      {"*STB?", "0", {}, 0},
      {"*TST?", "0", {}, 0},  // simulated cards pass
      {"BOGUS;*ESR?", "32", {-113}, 0},
      {"BOGUS;*CLS;*ESR?;*STB?", "0;0", {}, 0},
      {"*IDN", "", {-113}, cme},  // the command form of a query-only header
      {"*CLS?", "", {-113}, cme},
      {"*FOO", "", {-113}, cme},
      {"*IDN? 1", "", {-108}, cme},
      {"*RST", "", {}, 0},
  };
  // Execute joins the responses of the line's queries with semicolons and returns an empty string
  // when none answers.
  for (const Exchange& e : exchanges) {
    EXPECT_EQ(executor.Execute(e.line, "c"), e.answer) << e.line;
    EXPECT_EQ(Errors(), e.errors) << e.line;
    EXPECT_EQ(executor.State().TakeEventStatus(), e.eventStatus) << e.line;
  }
}

// One line for each error code, with the event status bit it sets: codes from -101 to -138 set the
// command error bit, and codes from -222 to -256 set the execution error bit.
TEST_F(Scpi, ErrorNumbersAsATable) {
  const int cme = kEsrCommandError;
  const int exe = kEsrExecutionError;
  // STAT exists only as a query, so STAT 1 is -113. LEV is not a whole-number setting, so LEV #H2
  // is -104. FREQ? with a number is -224, and FREQ? with two names is -108.
  const Exchange exchanges[] = {
      {"CARD1:CH@N1:MODE UP", "", {-101}, cme},
      {"CARD1:CHAN1:FREQ 5\x01", "", {-101}, cme},
      {"CARD1::MODE UP", "", {-102}, cme},
      {"CARD1:CHAN1:FREQ abc", "", {-104}, cme},
      {"CARD1:CHAN1:LEV #H2", "", {-104}, cme},
      {"CARD1:CHAN1:FREQ 5 kHz,6 kHz", "", {-108}, cme},
      {"CARD1:CHAN1:MODE? UP", "", {-108}, cme},
      {"CARD1:CHAN1:FREQ? MAX,MIN", "", {-108}, cme},
      {"SYST:ERR? 1", "", {-108}, cme},
      {"CARD1:CHAN1:LEV", "", {-109}, cme},
      {"CARD1:CHAN1:BOGUS 1", "", {-113}, cme},
      {"CARD1:CHAN1:STAT 1", "", {-113}, cme},
      {"CARD0:DES?", "", {-114}, cme},
      {"CARD7:DES?", "", {-114}, cme},
      {"CARD99999999999:DES?", "", {-114}, cme},
      {"CARD1:CHAN0:MODE?", "", {-114}, cme},
      {"CARD1:CHAN3:MODE?", "", {-114}, cme},
      {"SYST2:ERR?", "", {-114}, cme},
      {"CARD1:CHAN1:FREQ 5 VOLT", "", {-131}, cme},
      {"CARD1:CHAN1:LEV 2 V", "", {-138}, cme},
      {"CARD1:CHAN1:PRES 3 HZ", "", {-138}, cme},
      {"CARD1:CHAN1:FREQ 4 kHz", "", {-222}, exe},
      {"CARD1:CHAN1:LEV 0.9", "", {-222}, exe},
      {"CARD1:CHAN1:FREQ? 5", "", {-224}, exe},
      {"CARD1:CHAN1:MODE SIDEWAYS", "", {-224}, exe},
      {"CARD3:CHAN1:MODE?", "", {-241}, exe},
      {"CARD1:CHAN2:LEV?", "", {-241}, exe},
      {"CARD1:SET:REC \"NOSUCH\"", "", {-256}, exe},
  };
  for (const Exchange& e : exchanges) {
    EXPECT_EQ(executor.Execute(e.line, "c"), e.answer) << e.line;
    EXPECT_EQ(Errors(), e.errors) << e.line;
    EXPECT_EQ(executor.State().TakeEventStatus(), e.eventStatus) << e.line;
  }
  EXPECT_TRUE(host.changes.empty()) << "no refused command changed a setup";
}

// With *ESE 32 enabling the command error bit, a queued -113 makes *STB? 36: 32 for the event
// summary plus 4 for a non-empty error queue. Reading *ESR? clears the event register but not the
// queue, which leaves 4. Enabling bit 2 with *SRE 4 adds the master summary, 64, for 68. Only
// answers are compared, so the errors pile up until *CLS.
TEST_F(Scpi, TheStatusChainFromAnErrorToTheStatusByte) {
  const Exchange sequence[] = {
      {"*ESE 32", "", {}, 0},
      {"BOGUS", "", {}, -1},  // the error stays queued; the register is read by the next lines
      {"*ESR?", "32", {}, -1},
      {"BOGUS", "", {}, -1},
      {"*STB?", "36", {}, -1},  // event summary (ESB) and the error queue
      {"*ESR?", "32", {}, -1},
      {"*ESR?", "0", {}, -1},          // reading cleared it
      {"*STB?", "4", {}, -1},          // the errors are still queued
      {"*SRE 4;*STB?", "68", {}, -1},  // the queue bit enabled: master summary
      {"*CLS", "", {}, -1},
      {"*STB?", "0", {}, -1},
      {"SYST:ERR:COUN?", "0", {}, -1},
      {"*ESE?;*SRE?", "32;4", {}, -1},  // *CLS keeps the enable registers
  };
  for (const Exchange& e : sequence) EXPECT_EQ(executor.Execute(e.line, "c"), e.answer) << e.line;
}

// With QUES:ENAB 1024 the questionable summary shows as 8 in the status byte, and *SRE 8 adds the
// master summary for 72. The summary follows the event register, not the condition: once
// STAT:QUES? has read and cleared the 1024 event, *STB? falls to 0 while the condition stays set.
// STAT:PRES sets QUES:ENAB and NTR to 0 and PTR to all 15 bits, 32767, so ENAB 32768, which needs
// bit 15, is refused with -222.
TEST_F(Scpi, EnableMasksReachTheSummaryBits) {
  // Simulated cards: QUEStionable bit 10 is set from the first command on.
  const Exchange sequence[] = {
      {"STAT:QUES:COND?", "1024", {}, -1},
      {"*STB?", "0", {}, -1},  // nothing enabled
      {"STAT:QUES:ENAB 1024;*STB?", "8", {}, -1},
      {"*SRE 8;*STB?", "72", {}, -1},
      {"STAT:QUES:ENAB?", "1024", {}, -1},
      {"STAT:QUES?", "1024", {}, -1},  // the rising edge when the session began
      {"STAT:QUES:EVEN?", "0", {}, -1},
      {"*STB?", "0", {}, -1},  // the event read, the summary follows
      {"STAT:QUES:NTR 1024;NTR?;PTR?", "1024;32767", {}, -1},
      {"STAT:PRES;:STAT:QUES:ENAB?;NTR?;PTR?", "0;0;32767", {}, -1},
      {"STAT:OPER:COND?;:STAT:OPER?", "0;0", {}, -1},
      {"STAT:OPER:ENAB #H7FFF;ENAB?", "32767", {}, -1},
      {"STAT:OPER:ENAB 32768", "", {}, -1},
      {"SYST:ERR?", "-222,\"Data out of range\"", {}, -1},
  };
  for (const Exchange& e : sequence) EXPECT_EQ(executor.Execute(e.line, "c"), e.answer) << e.line;
  // An operator dialog: OPERation bit 8, through its enable to the status byte's bit 7.
  host.dialog = true;
  EXPECT_EQ(executor.Execute("STAT:OPER:COND?;*STB?", "c"), "256;128");
  host.dialog = false;
  EXPECT_EQ(executor.Execute("STAT:OPER:COND?;*STB?", "c"), "0;128") << "the event is latched";
  // Reading the event register answers 256 and clears it, so the summary bit drops.
  EXPECT_EQ(executor.Execute("STAT:OPER?;*STB?", "c"), "256;0");
}

// As query parameters MIN, MAX and DEF answer the limits; as setting parameters they apply them.
// PRES's default, 0, is below its minimum, 1, and a preset also sets the frequency: PRES MAX gives
// 9600000 Hz, and PRES DEF brings it back to 5000.
TEST_F(Scpi, MinMaxDefAndTheQueryForms) {
  const Exchange exchanges[] = {
      {"CARD1:CHAN1:FREQ? MAX;FREQ? MIN;FREQ? DEF", "10000000;5000;5000", {}, 0},
      {"CARD1:CHAN1:LEV? MIN;LEV? maximum;LEV? DEF", "1.0;4.0;2.0", {}, 0},
      {"CARD1:CHAN1:PRES? MAX;PRES? MIN;PRES? DEF", "16;1;0", {}, 0},
      {"*ESE MAX;*ESE?", "255", {}, 0},
      {"CARD1:CHAN1:FREQ MAX;FREQ?", "10000000", {}, 0},
      {"CARD1:CHAN1:FREQ MIN;FREQ?", "5000", {}, 0},
      {"CARD1:CHAN1:LEV MAX;LEV?", "4.0", {}, 0},
      {"CARD1:CHAN1:LEV DEF;LEV?", "2.0", {}, 0},
      {"CARD1:CHAN1:PRES MAX;PRES?;FREQ?", "16;9600000", {}, 0},
      {"CARD1:CHAN1:PRES DEF;PRES?;FREQ?", "0;5000", {}, 0},
      {"CARD1:CHAN1:FREQ DEF;FREQ?", "5000", {}, 0},
      {"CARD1:CHAN1:FREQ? 5 kHz", "", {-224}, kEsrExecutionError},
      {"CARD2:CHAN1:FREQ? MAX", "10000000", {}, 0},
      {"CARD3:CHAN1:FREQ? MAX", "", {-241}, kEsrExecutionError},
  };
  for (const Exchange& e : exchanges) {
    EXPECT_EQ(executor.Execute(e.line, "c"), e.answer) << e.line;
    EXPECT_EQ(Errors(), e.errors) << e.line;
    EXPECT_EQ(executor.State().TakeEventStatus(), e.eventStatus) << e.line;
  }
}

// Whole-number settings take the #H, #Q and #B forms: #HE is 14, #Q15 is 13 and #B1100 is 12. #H11
// is 17, past PRES's maximum of 16. FREQ's step of 1000 does not make it a whole-number setting,
// so #H1388 is -104.
TEST_F(Scpi, IntegerParametersTakeNonDecimalForms) {
  const Exchange exchanges[] = {
      {"CARD1:CHAN1:PRES #HE;PRES?", "14", {}, 0},
      {"CARD1:CHAN1:PRES #Q15;PRES?", "13", {}, 0},
      {"CARD1:CHAN1:PRES #B1100;PRES?", "12", {}, 0},
      {"*SRE #B100000;*SRE?", "32", {}, 0},
      {"STAT:QUES:ENAB #h400;ENAB?", "1024", {}, 0},
      {"STAT:OPER:PTR #Q0;PTR?", "0", {}, 0},
      {"CARD1:CHAN1:PRES #H11", "", {-222}, kEsrExecutionError},
      {"CARD1:CHAN1:FREQ #H1388", "", {-104}, kEsrCommandError},  // not an integer setting
  };
  for (const Exchange& e : exchanges) {
    EXPECT_EQ(executor.Execute(e.line, "c"), e.answer) << e.line;
    EXPECT_EQ(Errors(), e.errors) << e.line;
    EXPECT_EQ(executor.State().TakeEventStatus(), e.eventStatus) << e.line;
  }
}

// Within one line, a failing query adds nothing to the response and the commands after it still
// run; errors counts the entries queued. A refused setting keeps the old value, so LEV 9 followed
// by LEV? answers the unchanged 2.0.
TEST_F(Scpi, ACompoundLineLeavesNoResponseForAFailingQuery) {
  struct Case {
    const char* line;
    const char* answer;
    size_t errors;
  };
  const Case cases[] = {
      {"CARD1:CHAN1:LEV?;BOGUS?;:CARD1:CHAN1:LEV?", "2.0;2.0", 1},
      {"*IDN?;CARD9:DES?;*OPC?", "KX-24,Kx24UDCvt,0,2.12;1", 1},
      {"CARD7:DES?;*OPC?", "1", 1},
      {"*OPC?;CARD7:DES?", "1", 1},
      {"CARD7:DES?;CARD8:DES?", "", 2},
      {"CARD1:CHAN1:LEV 9;LEV?", "2.0", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(executor.Execute(c.line, "c"), c.answer) << c.line;
    EXPECT_EQ(Errors().size(), c.errors) << c.line;
  }
}

// FREQ sets the output carrier, the mode rule keeps the input carrier at 70 MHz, and a typed
// frequency marks the channel custom with FreqSelType 0.
TEST_F(Scpi, SettingsGoThroughThePanelRules) {
  EXPECT_EQ(Send("CARD1:CHAN1:FREQ 4.8MHZ").second, "0,\"No error\"");
  EXPECT_EQ(Channel(0, 0).CarrierOutHz, 4800000.0);
  EXPECT_EQ(Channel(0, 0).CarrierInHz, 70000000.0) << "the mode rule";
  EXPECT_EQ(Channel(0, 0).FreqSelType, 0) << "a typed frequency is custom";
  EXPECT_EQ(Send("CARD1:CHAN1:FREQ?").first, "4800000");
  Send("CARD1:CHAN1:FREQ 1234.4 kHz");
  EXPECT_EQ(Channel(0, 0).CarrierOutHz, 1234000.0) << "whole kHz: rounded to the nearest";
  Send("CARD1:CHAN1:FREQ 4800.6 kHz");
  EXPECT_EQ(Channel(0, 0).CarrierOutHz, 4801000.0) << "rounded, not cut";
  // Preset 14's frequency is 4.8 MHz, so selecting it brings CarrierOutHz back to 4800000.
  Send("CARD1:CHAN1:PRES 14");
  EXPECT_EQ(Send("CARD1:CHAN1:PRES?").first, "14");
  EXPECT_EQ(Channel(0, 0).CarrierOutHz, 4800000.0);
  Send("CARD1:CHAN1:PRES 13.5");
  EXPECT_EQ(Send("CARD1:CHAN1:PRES?").first, "14") << "halves away from zero";
  Send("CARD1:CHAN1:LEV 3.35");
  EXPECT_EQ(Send("CARD1:CHAN1:LEV?").first, "3.4") << "steps of 0.1, rounded";
  Send("CARD1:CHAN1:LEV 3.34");
  EXPECT_EQ(Send("CARD1:CHAN1:LEV?").first, "3.3");
  Send("CARD1:CHAN1:MODE UP");
  EXPECT_TRUE(Channel(0, 0).ModeUpConvert);
  EXPECT_EQ(Send("CARD1:CHAN1:MODE?;FREQ?").first, "UP;4800000");
  // There are eight entries, one for each accepted setting above: three FREQ, two PRES, two LEV
  // and one MODE. Queries add none, and the first entry is card 0 marked edited.
  EXPECT_EQ(host.changes.size(), 8u);
  EXPECT_EQ(host.changes.front(), std::make_pair(0, true));
  // Each accepted setting is logged under the client address with the line as it was sent.
  EXPECT_EQ(program.LogCount("Remote 127.0.0.1:40000: CARD1:CHAN1:FREQ 4.8MHZ"), 1);
  EXPECT_NE(program.Log().find("000001  "), std::string::npos) << "numbered with the card";
  // The poll refreshes the card status that STAT? reports.
  manager->PollCardStatus();
  EXPECT_EQ(Send("CARD1:CHAN1:STAT?").first, "69,70,-20.0")
      << "the simulated status, the level as the label shows it";
}

TEST_F(Scpi, ResetBringsEveryChannelToTheDefaultsAndWritesNoFile) {
  // Both cards are changed and then saved, so the reset has changed setups and a file name to
  // keep.
  Send("CARD1:CHAN1:MODE UP;FREQ 1 MHz;LEV 3.5;:CARD2:CHAN1:PRES 14;LEV 1.0");
  Send("CARD1:SET:SAVE \"BEFORE\"");
  // The modification time is taken before the reset and compared after it, to show that *RST wrote
  // no file.
  const auto written = std::filesystem::last_write_time(program.folder.File("USER/SETUPFILES/BEFORE.KX24"));
  // Cleared so that only the reset's own entries remain.
  host.changes.clear();
  // The enable registers are set directly on the state, so the reset can be seen to leave them
  // alone.
  executor.State().eventStatusEnable = 60;
  executor.State().serviceRequestEnable = 32;
  EXPECT_EQ(Send("*RST").second, "0,\"No error\"");
  for (int card = 0; card < 2; ++card) {
    const ChannelSetup& values = Channel(card, 0);
    EXPECT_FALSE(values.ModeUpConvert) << card;
    EXPECT_EQ(values.FreqSelType, 0) << card;
    EXPECT_EQ(values.CarrierOutHz, 5000.0) << "the direction rule on the defaults";
    EXPECT_EQ(values.CarrierInHz, 70000000.0) << card;
    EXPECT_EQ(values.Scale, 2.0) << card;
  }
  EXPECT_EQ(Send("CARD1:CHAN1:FREQ?;LEV?;MODE?;PRES?").first, "5000;2.0;DOWN;0");
  EXPECT_EQ(host.changes, (std::vector<std::pair<int32_t, bool>>{{0, true}, {1, true}})) << "marked edited";
  EXPECT_EQ(Send("CARD1:SET:FILE?").first, "\"BEFORE\"") << "the file name stays";
  EXPECT_EQ(std::filesystem::last_write_time(program.folder.File("USER/SETUPFILES/BEFORE.KX24")), written);
  EXPECT_EQ(Send("CARD1:DES?").first, "\"UD Converter 1\"");
  EXPECT_EQ(Send("*ESE?;*SRE?").first, "60;32") << "the enable registers are untouched";
}

// SET:SAVE upper-cases the name and writes NAME.KX24 in USER/SETUPFILES. REC finds it in any case
// and restores the saved level, and a recall leaves the card marked not edited.
TEST_F(Scpi, SetupFilesStayInTheSetupFolder) {
  Send("CARD1:CHAN1:LEV 3.0");
  EXPECT_EQ(Send("CARD1:SET:SAVE \"Pass_1\"").second, "0,\"No error\"");
  EXPECT_EQ(Send("CARD1:SET:FILE?").first, "\"PASS_1\"");
  EXPECT_TRUE(std::filesystem::exists(program.folder.File("USER/SETUPFILES/PASS_1.KX24")));
  Send("CARD1:CHAN1:LEV 1.0");
  EXPECT_EQ(Send("CARD1:SET:REC \"pass_1\"").second, "0,\"No error\"") << "found without regard to case";
  EXPECT_EQ(Channel(0, 0).Scale, 3.0);
  EXPECT_EQ(host.changes.back(), std::make_pair(0, false)) << "saved and recalled setups are not edited";
}

// A setup file that cannot be written or read answers the error that fits, logs one line, and
// nothing is logged as saved; a name that is a folder or a symbolic link is not a setup file.
TEST_F(Scpi, SetupFileFailuresAnswerTheirError) {
  // Three traps are set in and beside the setup folder: a folder named like a setup file, a saved
  // file moved out of the folder, and a symbolic link in the folder pointing at it.
  const std::string folder = program.folder.File("USER/SETUPFILES");
  std::filesystem::create_directory(folder + "/FOLDER.KX24");
  const std::string outside = program.folder.File("outside.Kx24");
  Send("CARD1:CHAN1:LEV 3.5");
  Send("CARD1:SET:SAVE \"ELSEWHERE\"");
  std::filesystem::rename(folder + "/ELSEWHERE.KX24", outside);
  std::filesystem::create_symlink(outside, folder + "/LINK.KX24");
  std::string before;
  // The outside file's contents are kept here and compared at the end, to show that no save went
  // through the link.
  platform::ReadWholeFile(outside, before);
  Send("CARD1:CHAN1:LEV 1.5");
  const struct {
    const char* what;
    const char* line;
    int error;
  } cases[] = {
      {"recall of a folder", "CARD1:SET:REC \"FOLDER\"", kFileNameError},
      {"save over a folder", "CARD1:SET:SAVE \"FOLDER\"", kFileNameError},
      {"recall through a symbolic link out of the folder", "CARD1:SET:REC \"LINK\"", kFileNameError},
      {"save through a symbolic link", "CARD1:SET:SAVE \"LINK\"", kFileNameError},
      {"recall of a setup that does not exist", "CARD1:SET:REC \"NOSUCH\"", kFileNameNotFound},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Every failure except a missing file logs exactly one Setup file line; a missing file logs
    // none.
    const int logLines = program.LogCount("Setup file ");
    EXPECT_EQ(Send(c.line).second, std::to_string(c.error) + ",\"" + ErrorText(c.error) + "\"");
    EXPECT_EQ(program.LogCount("Setup file "), logLines + (c.error == kFileNameNotFound ? 0 : 1));
  }
  EXPECT_EQ(Channel(0, 0).Scale, 1.5) << "nothing recalled";
  std::string after;
  platform::ReadWholeFile(outside, after);
  EXPECT_EQ(after, before) << "the file outside the folder is untouched";
  EXPECT_TRUE(std::filesystem::is_symlink(folder + "/LINK.KX24"));
  EXPECT_EQ(program.LogCount("SET:SAVE"), 1) << "only the save that worked is logged as a setting";

  {
    // While exhausted is in scope no descriptor can be opened, so the save answers nothing and
    // writes no file. The queue is read after the scope ends.
    NoDescriptorLeft exhausted;
    EXPECT_EQ(executor.Execute("CARD1:SET:SAVE \"NOFD\"", "c"), "");
  }
  EXPECT_EQ(executor.NextError(), "-250,\"Mass storage error\"") << "no descriptor left";
  EXPECT_FALSE(std::filesystem::exists(folder + "/NOFD.KX24"));
  // The setup folder is root's: another user may not write in it.
  EXPECT_TRUE(AsUnprivileged(
      [this] { return Send("CARD1:SET:SAVE \"NOWHERE\"").second == "-258,\"Media protected\""; }));
  EXPECT_FALSE(std::filesystem::exists(folder + "/NOWHERE.KX24"));
  // Neither refused save added a SET:SAVE line.
  EXPECT_EQ(program.LogCount("SET:SAVE"), 1);
}

// The queue holds 16 entries. Of 20 errors, the first 15 are kept, the last place becomes -350,
// and later errors are dropped.
TEST_F(Scpi, TheErrorQueueKeepsOrderAndOverflows) {
  for (int i = 0; i < 20; ++i) executor.Execute("BOGUS", "c");
  EXPECT_EQ(executor.QueuedErrors(), 16u);
  EXPECT_EQ(executor.Execute("SYST:ERR:COUN?", "c"), "16");
  for (int i = 0; i < 15; ++i) EXPECT_EQ(executor.NextError(), "-113,\"Undefined header\"");
  EXPECT_EQ(executor.NextError(), "-350,\"Queue overflow\"");
  EXPECT_EQ(executor.NextError(), "0,\"No error\"");
  // *CLS after BOGUS on the same line empties the queue, BOGUS's own error included.
  executor.Execute("BOGUS;*CLS", "c");
  EXPECT_EQ(executor.QueuedErrors(), 0u);
  executor.Execute("BOGUS;CARD7:DES?;:CARD1:CHAN1:LEV 9", "c");
  // SYST:ERR:ALL? answers every entry oldest first, joined by commas, and empties the queue; on an
  // empty queue it answers a single 0,"No error".
  EXPECT_EQ(executor.Execute("SYST:ERR:COUN?;:SYST:ERR:ALL?;:SYST:ERR:COUN?", "c"),
            "3;-113,\"Undefined header\",-114,\"Header suffix out of range\",-222,\"Data out of range\";0");
  EXPECT_EQ(executor.Execute("SYST:ERR:ALL?", "c"), "0,\"No error\"");
}

// OnlyReads decides from the line alone whether it may run while the client session is busy. Plain
// queries of identity, levels, status registers and the error queue pass. A line holding any
// setting, *OPC, *OPC?, *WAI, *TST?, *RST or *CLS is refused, and a line that only fails to parse
// passes.
TEST(ClientSession, WhileBusyOnlyPlainQueriesRun) {
  struct Case {
    const char* line;
    bool onlyReads;
  };
  const Case cases[] = {
      {"*IDN?;CARD1:CHAN1:LEV?", true},
      {"STAT:OPER:COND?;*ESR?;*STB?", true},
      {"SYST:ERR?", true},
      {"CARD1:CHAN1:LEV 3", false},
      {"*OPC?", false},
      {"*TST?", false},
      {"*OPC", false},
      {"*WAI", false},
      {"*RST", false},
      {"LEV?;*CLS", false},
      {"BOGUS \"", true},  // it only queues a syntax error
  };
  for (const Case& c : cases) EXPECT_EQ(OnlyReads(c.line), c.onlyReads) << c.line;
}

namespace {

// docs/remote-control.md; empty when it cannot be read.
std::string RemoteControlDocument() {
  std::ifstream file(std::string(PROJECT_SOURCE_DIR) + "/docs/remote-control.md");
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

}  // namespace

// Each header in CommandTable must appear in the document right after a backtick, as in a code
// span; the size check keeps a near-empty table from passing.
TEST_F(Scpi, TheDocumentListsEveryCommandOfTheTable) {
  const std::string document = RemoteControlDocument();
  ASSERT_FALSE(document.empty());
  const std::vector<CommandHeader> table = CommandTable();
  EXPECT_GT(table.size(), 40u);
  for (const CommandHeader& row : table)
    EXPECT_NE(document.find("`" + row.header), std::string::npos) << row.header;
}

// The document states the ranges, steps and defaults of the numeric settings as the command table
// has them from the channel rules, and which channel never up-converts.
TEST_F(Scpi, TheDocumentStatesTheRulesOfTheTable) {
  const std::string document = RemoteControlDocument();
  ASSERT_FALSE(document.empty());
  int settings = 0;
  // Only setting rows with a numeric rule are checked. Hertz rules must step by 1000, and their
  // range and default are written in kHz. Whole-number rules must appear as the header with its
  // range, such as <1..16> for PRES. Other rules need the range with one decimal, such as
  // <1.0..4.0> for LEV, and text such as steps of 0.1, default 2.0.
  for (const CommandHeader& row : CommandTable()) {
    if (row.query || row.rule == nullptr) continue;
    SCOPED_TRACE(row.header);
    ++settings;
    const NumericRule& rule = *row.rule;
    std::vector<std::string> expected;
    if (rule.unit == NumericUnit::Hertz) {
      ASSERT_EQ(rule.step, 1000.0) << "the document says whole kHz";
      expected = {"`" + row.header + " <value>`",
                  CFormat("%.0f kHz to %.0f kHz in whole kHz, default %.0f kHz", KiloHertzOf(rule.minimum),
                          KiloHertzOf(rule.maximum), KiloHertzOf(rule.byDefault))};
    } else if (rule.Integer()) {
      expected = {CFormat("`%s <%.0f..%.0f>`", row.header.c_str(), rule.minimum, rule.maximum)};
    } else {
      expected = {CFormat("`%s <%.1f..%.1f>`", row.header.c_str(), rule.minimum, rule.maximum),
                  CFormat("steps of %.1f, default %.1f", rule.step, rule.byDefault)};
    }
    for (const std::string& words : expected) EXPECT_NE(document.find(words), std::string::npos) << words;
  }
  // At least ten settings must have been checked, so a table with few rules cannot pass.
  EXPECT_GE(settings, 10);
  // The sentence must be present exactly for the channels MayUpConvert refuses; channels count
  // from zero here and from one in the text.
  for (int32_t channel = 0; channel < 2; ++channel) {
    const std::string never = "channel " + std::to_string(channel + 1) + " never up-converts";
    EXPECT_EQ(document.find(never) != std::string::npos, !MayUpConvert(channel)) << never;
  }
}

TEST_F(Scpi, SettingsFileAndCommandLine) {
  program.folder.MakeFolder("SYSTEM/OPTIONS");
  // With nothing written yet, the read gives the defaults checked below.
  RemoteSettings settings = ReadRemoteSettings();
  EXPECT_FALSE(settings.enabled) << "off unless asked for";
  EXPECT_EQ(settings.address, "127.0.0.1");
  EXPECT_EQ(settings.port, 5025);
  struct Case {
    std::vector<std::string> arguments;
    bool ok, given, enabled;
    std::string address;
    int port;
  };
  // ApplyRemoteOption ignores other arguments and sets given whenever a --remote option is
  // present, even if its value is refused. The value may be a port or address:port. A bare :port,
  // a non-number or a port over 65535 returns false, and those rows check nothing further.
  const Case cases[] = {
      {{}, true, false, false, "127.0.0.1", 5025},
      {{"ROAFIE"}, true, false, false, "127.0.0.1", 5025},
      {{"--remote"}, true, true, true, "127.0.0.1", 5025},
      {{"--remote=6000"}, true, true, true, "127.0.0.1", 6000},
      {{"--remote=0.0.0.0:5026"}, true, true, true, "0.0.0.0", 5026},
      {{"--remote=abc"}, false, true, true, "127.0.0.1", 5025},
      {{"--remote=:5026"}, false, true, true, "127.0.0.1", 5025},
      {{"--remote=70000"}, false, true, true, "127.0.0.1", 5025},
  };
  for (const Case& c : cases) {
    RemoteSettings applied;
    bool given = false;
    std::string problem;
    EXPECT_EQ(ApplyRemoteOption(c.arguments, applied, given, problem), c.ok) << problem;
    EXPECT_EQ(given, c.given);
    if (!c.ok) continue;
    EXPECT_EQ(applied.enabled, c.enabled);
    EXPECT_EQ(applied.address, c.address);
    EXPECT_EQ(applied.port, c.port);
  }
  // Every field written must read back unchanged, the list of allowed clients included.
  settings.enabled = true;
  settings.port = 5030;
  settings.allowedClients = AllowedClients({"127.0.0.1", "192.0.2.7"});
  EXPECT_TRUE(settings.http) << "the web interface comes with remote control";
  EXPECT_EQ(settings.httpPort, 80);
  settings.httpPort = 8080;
  settings.httpsCertificate = "station.pem";
  settings.httpsKey = "station.key";
  settings.httpsPort = 8443;
  WriteRemoteSettings(settings);
  const RemoteSettings read = ReadRemoteSettings();
  EXPECT_TRUE(read.enabled);
  EXPECT_EQ(read.port, 5030);
  EXPECT_EQ(read.allowedClients.Entries(), settings.allowedClients.Entries());
  EXPECT_EQ(read.httpPort, 8080);
  EXPECT_EQ(read.httpsCertificate, "station.pem");
  EXPECT_EQ(read.httpsKey, "station.key");
  EXPECT_EQ(read.httpsPort, 8443);
  // With a list, only its entries are allowed.
  EXPECT_TRUE(ClientAllowed(read, "192.0.2.7"));
  EXPECT_FALSE(ClientAllowed(read, "192.0.2.8"));
  EXPECT_TRUE(ClientAllowed(RemoteSettings{}, "198.51.100.1"))
      << "an empty list: anyone who reaches the address";
}

// A script sending settings in a loop: a burst is logged, then about one line a second, and one
// line says how many were left out. The log grows with the time taken, not with the settings.
TEST_F(Scpi, SettingsInALoopGrowTheLogByABoundedNumberOfLines) {
  // Timing the loop lets the bounds scale with how long the machine took.
  const auto start = std::chrono::steady_clock::now();
  constexpr int kSettings = 100000;
  for (int i = 0; i < kSettings; ++i)
    executor.Execute(i % 2 == 0 ? "CARD1:CHAN1:LEV 2" : "CARD1:CHAN1:LEV 3", "c:1");
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const int settingLines = program.LogCount("Remote c:1: CARD1:CHAN1:LEV ");
  EXPECT_GE(settingLines, static_cast<int>(kSettingLinesBurst));
  // The bound is the burst plus the per-second rate over the elapsed time, with one line of slack.
  EXPECT_LE(settingLines, static_cast<int>(kSettingLinesBurst + seconds * kSettingLinesPerSecond) + 1)
      << seconds << " s";
  EXPECT_LE(program.LogCount("setting lines not written"), seconds / kSkippedReportSeconds + 1);
  {
    // An executor from another client gets its own burst. Destroying it at the scope's end writes
    // the count of its skipped lines: of 10 sent, 5 are written and 5 skipped.
    ScpiExecutor gone(&host);
    for (int i = 0; i < 10; ++i) gone.Execute("CARD2:CHAN1:LEV 2", "d:2");
  }
  EXPECT_EQ(program.LogCount("Remote d:2: 5 setting lines not written"), 1) << "written when the client goes";
}

// The rate on a clock of the test's own.
TEST(SettingLogRate, BurstThenOneASecondThenTheCount) {
  ProgramFolder program;
  double now = 0.0;
  {
    // The log takes its time from the lambda, so the test moves now by hand and the bounds are
    // exact.
    AddressLog log("setting", [&now] { return now; });
    auto write = [&log](const std::string& text) { log.Write("c", "c", "Remote c: " + text, 1); };
    for (int i = 0; i < 20; ++i) write("line " + std::to_string(i));  // at one instant
    // Only the burst of 5 is written; the other 15 are counted as skipped.
    EXPECT_EQ(program.LogCount("Remote c: line "), 5);
    EXPECT_EQ(log.Skipped("c"), 15u);
    now += 1.0;
    // One second on, a line is allowed again.
    write("after a second");
    EXPECT_EQ(program.LogCount("setting lines not written"), 0) << "still going: no count yet";
    now += 10.0;
    // After the pause, the pending count of 15 is written with the span from 0 to now, 11 s, and
    // the line itself is written too.
    write("after a pause");
    EXPECT_EQ(program.LogCount("Remote c: 15 setting lines not written in 11.0 s (at most 1 a second"), 1);
    EXPECT_EQ(program.LogCount("Remote c: after a pause"), 1);
    for (int i = 0; i < 10 * 70; ++i) {  // ten a second for seventy seconds
      now += 0.1;
      write("steady");
    }
    // Seventy seconds at ten a second lets about 74 of 700 lines through, within a margin of two.
    // The rest are counted once during the run, which together with the earlier count makes two.
    EXPECT_NEAR(program.LogCount("Remote c: steady"), 74, 2) << "the rest of the burst, then one a second";
    EXPECT_EQ(program.LogCount("setting lines not written"), 2) << "counted once a minute while it goes on";
    write("skipped at the end");
    write("skipped at the end");  // at the same instant: at most one is let through
    EXPECT_GE(log.Skipped("c"), 1u);
  }
  // Leaving the scope destroyed the log, which wrote its last count after the last steady line; at
  // most one of the two final lines got through.
  EXPECT_LE(program.LogCount("Remote c: skipped at the end"), 1);
  EXPECT_GE(program.Log().rfind("setting lines not written"), program.Log().rfind("steady"))
      << "the last count comes when the lines stop";
}

// The limit is the address's: clients of one address that come and go in a loop (a new
// connection or link each time) share one burst, and their counts are not one line per client.
TEST(SettingLogRate, ClientsOfOneAddressShareTheLimit) {
  ProgramFolder program;
  double now = 0.0;
  // 1000 short-lived SettingLog clients share this log, one every 0.01 s for 10 s, all from one
  // host with a new port each. Their lines are bounded as one address's, by the burst plus ten
  // seconds at the per-second rate, and their counts by how many leave-count intervals fit in 10
  // s.
  AddressLog lines("setting", [&now] { return now; });
  for (int i = 0; i < 1000; ++i) {
    now += 0.01;
    SettingLog client(lines);
    client.Write("192.0.2.9:" + std::to_string(1000 + i) + " link " + std::to_string(i), "LEV 2", 1);
  }
  EXPECT_LE(program.LogCount(": LEV 2"),
            static_cast<int>(kSettingLinesBurst + 10 * kSettingLinesPerSecond) + 1);
  EXPECT_LE(program.LogCount("setting lines not written"), static_cast<int>(10 / kSkippedOnLeaveSeconds) + 1);
  {
    // A client from a second host writes while the first host's lines are being held back.
    SettingLog other(lines);
    other.Write("192.0.2.10:1", "LEV 3", 1);
  }
  EXPECT_EQ(program.LogCount("Remote 192.0.2.10:1: LEV 3"), 1) << "another address has its own burst";
  // Flush writes the first host's pending count, so Skipped, keyed by the host without its port,
  // then reads 0.
  lines.Flush();
  EXPECT_EQ(lines.Skipped("192.0.2.9"), 0u) << "the count written at the flush";
}

// Before start-up has made the card manager, and after the close has deleted it, the commands
// answer as for a station without cards: nothing is fitted, nothing can be reset or tested.
TEST(ScpiWithoutCardManager, AnswersAsAStationWithoutCards) {
  ProgramFolder program;
  // A null manager, as before start-up or after the close. CARD:COUN? answers 0, *TST? answers the
  // nonzero 1, and card commands answer -241.
  const std::unique_ptr<kx24rtlmgrclass> none;
  CardsHost host(none);
  ScpiExecutor executor(&host);
  struct Case {
    const char* line;
    const char* answer;
    const char* error;
  };
  const Case cases[] = {
      {"CARD:COUN?", "0", "0,\"No error\""},
      {"*TST?", "1", "0,\"No error\""},
      {"STAT:QUES:COND?;:STAT:OPER:COND?", "0;0", "0,\"No error\""},
      {"*RST;*OPC?", "1", "0,\"No error\""},
      {"CARD1:DES?", "", "-241,\"Hardware missing\""},
      {"CARD1:CHAN1:FREQ 1 MHz", "", "-241,\"Hardware missing\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(executor.Execute(c.line, "c"), c.answer) << c.line;
    EXPECT_EQ(executor.NextError(), c.error) << c.line;
  }
  EXPECT_TRUE(host.changes.empty());
}

// ---- Over the stand-in library's cards: the device bits follow the program's real state.

namespace {

// There is no SetUp: each test prepares its cards and their configuration with PrepareCards and
// then calls StartAndOpen. The setting-line limit is restarted for every test, as in Scpi.
class ScpiCards : public HardwareTest {
 protected:
  ScpiCards() { SettingLines().Restart(); }
  // Lines go out under client name c, so these tests search the log with Remote c:.
  std::string Ask(ScpiExecutor& session, const std::string& line) { return session.Execute(line, "c"); }

  CardsHost host{manager};
  ScpiExecutor executor{&host};
};

}  // namespace

TEST_F(ScpiCards, GoodCardsPassTheSelfTestAndRaiseNoQuestionableBit) {
  // Configuration sections count from zero, so [Card1] is the card that answers as CARD2 and
  // reports DUAL? 1.
  PrepareCards(2, "[Card1]\r\nDual=YES\r\n");
  StartAndOpen();
  manager->PollCardStatus();
  // *TST? 0 is a pass, and both condition registers are clear.
  EXPECT_EQ(Ask(executor, "*TST?;STAT:QUES:COND?;:STAT:OPER:COND?;:CARD2:DUAL?"), "0;0;0;1");
  EXPECT_EQ(Ask(executor, "CARD2:CHAN2:MODE UP"), "");
  EXPECT_EQ(executor.NextError(), "-221,\"Settings conflict\"") << "channel 2 never up-converts";
  // Channel 2 of the dual card still takes a frequency.
  EXPECT_EQ(Ask(executor, "CARD2:CHAN2:FREQ 1 MHz;FREQ?"), "1000000");
}

TEST_F(ScpiCards, OperationBit9WhileAnFpgaReloadRuns) {
  PrepareCards(1);
  StartAndOpen();
  // A second session that polls the status from inside the load.
  ScpiExecutor poller(&host);
  EXPECT_EQ(Ask(poller, "STAT:OPER:COND?"), "0");
  // Another client polls the status while the load runs: the load announces itself to the main
  // window before the image goes in, as the windows see it.
  std::vector<std::string> seen;
  // The hook sees every message sent; it polls only for MSG_FPGA_LOAD with a nonzero loading
  // argument, that is, while the image goes in.
  messages.onSend = [&](uint32_t message, intptr_t, intptr_t loading) {
    if (message == MSG_FPGA_LOAD && loading != 0) seen.push_back(poller.Execute("STAT:OPER:COND?", "poller"));
  };
  // REL reloads the image before *OPC? answers, and LOAD? reports 1 afterwards.
  EXPECT_EQ(Ask(executor, "CARD1:FPGA:REL;*OPC?;:CARD1:FPGA:LOAD?"), "1;1");
  EXPECT_EQ(executor.NextError(), "0,\"No error\"");
  EXPECT_EQ(seen, std::vector<std::string>{"512"}) << "bit 9 while the image loads";
  EXPECT_EQ(Ask(poller, "STAT:OPER:COND?;:STAT:OPER?"), "0;512") << "gone, and latched in the event register";
  EXPECT_EQ(Ask(poller, "STAT:OPER?"), "0");
  EXPECT_EQ(program.LogCount("Remote c: CARD1:FPGA:REL"), 1);
}

// A card that failed, through the stand-in's fault switches: QUEStionable bits 9 (not usable) and
// 11 (status unread) after a status poll, and the self-test's bits.
TEST_F(ScpiCards, QuestionableBitsForACardWhoseLoadFailed) {
  // LoadFails=YES on [Card0], the only card, makes its load fail.
  PrepareCards(1, "[Card0]\r\nLoadFails=YES\r\n");
  StartAndOpen();
  manager->PollCardStatus();
  // 2560 is 512 plus 2048, that is, bits 9 and 11.
  EXPECT_EQ(Ask(executor, "STAT:QUES:COND?"), "2560");
  // Enabling bit 9 alone is enough to put the questionable summary, 8, in the status byte.
  EXPECT_EQ(Ask(executor, "STAT:QUES:ENAB 512;*STB?"), "8");
  // Not open (2), no image (4), status unread (8); the library is bound.
  EXPECT_EQ(Ask(executor, "*TST?"), "14");
  EXPECT_EQ(Ask(executor, "CARD1:CHAN1:LEV 3;LEV?"), "3.0") << "the setup is still taken";
}

TEST_F(ScpiCards, QuestionableBitsForACardThatOpensWithoutCommunication) {
  // The configuration marks the image loaded but makes opening fail.
  PrepareCards(1, "[Card0]\r\nImageLoaded=YES\r\nOpenFails=YES\r\n");
  StartAndOpen();
  manager->PollCardStatus();
  EXPECT_EQ(Ask(executor, "STAT:QUES:COND?"), "2560");
  // Not open (2), and without communication the image is not taken as loaded (4), status unread (8).
  EXPECT_EQ(Ask(executor, "*TST?"), "14");
  EXPECT_EQ(Ask(executor, "CARD1:FPGA:LOAD?"), "0");
}
