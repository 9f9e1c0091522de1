/*
 * Drives PromptInt, PromptUInt, PromptDouble and PromptColor with scripted operator answers. For
 * each call it checks the result, the value left behind, the caption and initial text shown, and
 * whether a warning tone sounded. The stub hands out answers in order from textAnswers, with
 * std::nullopt standing for Cancel, and it keeps every request in textRequests for later checks.
 * Across the cases, an entry outside the range is clamped to the nearer limit with one warning.
 * Text that does not convert returns false and leaves the value alone. Cancel returns true and
 * leaves the value unchanged.
 */
#include <gtest/gtest.h>

#include "support/speaker.h"
#include "support/value_prompts.h"
#include "test_support/recording.h"

namespace {

class ValuePrompts : public ::testing::Test {
 protected:
  void SetUp() override { DestroySpeaker(); }
  void TearDown() override { DestroySpeaker(); }
  // Counts the recorded "tone 800 50" entries, which is the first tone of SpeakerWarning, so each
  // warning counts once.
  int Warnings() const {
    int count = 0;
    for (const std::string& tone : tones.played) count += tone == "tone 800 50";
    return count;
  }
  ScriptedOperator operatorStub;
  RecordingToneOutput tones;
};

}  // namespace

TEST_F(ValuePrompts, RegisterNumberTable) {
  struct Case {
    std::optional<std::string> typed;  // nothing: Cancel
    bool result;
    int32_t value;
    bool warning;
  };
  // Integer entries accept hex and e-notation: "1e3" gives 1000, and "2.5E-1" gives 0 with no
  // warning because 0 is in range. A text with no leading digits, such as "e5" or an empty one,
  // reads as 0. Digits followed by junk, as in "12abc", are refused and leave 7.
  const Case cases[] = {
      {"5000", true, 4095, true}, {"0x10", true, 16, false},      {"-3", true, 0, true},
      {"12abc", false, 7, false}, {std::nullopt, true, 7, false}, {"1e3", true, 1000, false},
      {"2.5E-1", true, 0, false}, {"e5", true, 0, false},         {"", true, 0, false},
      {"7", true, 7, false},
  };
  for (const Case& c : cases) {
    tones.played.clear();
    operatorStub.textAnswers = {c.typed};
    // Every case starts from 7, so an untouched value shows as 7.
    int32_t value = 7;
    EXPECT_EQ(PromptInt("Enter the PEEK/POKE register", value, {.minimum = 0, .maximum = 4095}, 10), c.result)
        << c.typed.value_or("cancel");
    EXPECT_EQ(value, c.value) << c.typed.value_or("cancel");
    EXPECT_EQ(Warnings() == 1, c.warning) << c.typed.value_or("cancel");
  }
  // With base 10 the caption gives the range in decimal.
  const auto& request = operatorStub.textRequests.front();
  EXPECT_EQ(request.caption, "Input Range 0 - 4095");
  EXPECT_EQ(request.prompt, "Enter the PEEK/POKE register");
  EXPECT_EQ(request.initialText, "");
}

TEST_F(ValuePrompts, FpgaNumberAndEmptyEntries) {
  operatorStub.textAnswers = {"0", ""};
  int32_t fpga = 1;
  // The only allowed FPGA is 1, so typing 0 is clamped up to 1 with one warning.
  EXPECT_TRUE(PromptInt("Enter the FPGA to use", fpga, {.minimum = 1, .maximum = 1}, 10));
  EXPECT_EQ(fpga, 1);
  EXPECT_EQ(Warnings(), 1);
  int32_t count = 5;
  EXPECT_TRUE(
      PromptInt("Enter the number of PEEK registers to read", count, {.minimum = 1, .maximum = 4096}, 10));
  EXPECT_EQ(count, 1) << "empty reads 0, clamped to 1";
}

TEST_F(ValuePrompts, PokeValueReadsAll32Bits) {
  // The third case starts at 0xFFFFFFFF, so "-1" must leave it there, return true and sound no
  // warning.
  operatorStub.textAnswers = {"0xFFFFFFFF", "4294967295", "-1"};
  for (int i = 0; i < 3; ++i) {
    uint32_t value = 0;
    if (i == 2) value = 0xFFFFFFFF;
    EXPECT_TRUE(PromptUInt("Enter the value to poke into the POKE register (0x for hex)", value,
                           {.minimum = 0, .maximum = 4294967295u}, 10));
    EXPECT_EQ(value, 0xFFFFFFFFu);
  }
  EXPECT_EQ(operatorStub.textRequests[0].caption, "Input Range 0 - 4294967295");
  EXPECT_EQ(Warnings(), 0);
}

TEST_F(ValuePrompts, SignedHexAboveTheLimitClamps) {
  // 0x80000000 is one above INT32_MAX, so the signed prompt clamps it to INT32_MAX and still
  // returns true.
  operatorStub.textAnswers = {"0x80000000", std::nullopt};
  int32_t value = 0;
  EXPECT_TRUE(PromptInt("x", value, {.minimum = INT32_MIN, .maximum = INT32_MAX}, 10));
  EXPECT_EQ(value, INT32_MAX);
  int32_t hex = 0x1F;
  bool cancelled = false;
  // With -16 the caption shows the range as eight-digit 0x hex and the initial text as 0x1F.
  // Cancel sets *cancelled and still returns true.
  EXPECT_TRUE(PromptInt("x", hex, {.minimum = 0, .maximum = 0xFF}, -16, &cancelled));
  EXPECT_TRUE(cancelled);
  EXPECT_EQ(operatorStub.textRequests[1].caption, "Input Range 0x00000000 - 0x000000FF");
  EXPECT_EQ(operatorStub.textRequests[1].initialText, "0x1F");
}

TEST_F(ValuePrompts, FudgeFactorPrompt) {
  // 7.25 clamps to 5.0 with a warning, 1e-1 reads as 0.1, junk fails, and Cancel keeps 0.1. Each
  // prompt's initial text is the value it started from, shown with a decimal place, as 0.0 and
  // then 5.0.
  operatorStub.textAnswers = {"7.25", "1e-1", "junk", std::nullopt};
  double value = 0;
  EXPECT_TRUE(PromptDouble("Enter the VPP Fudge Factor", value, 4, {.minimum = -5.0, .maximum = 5.0}));
  EXPECT_EQ(value, 5.0);
  EXPECT_EQ(Warnings(), 1);
  EXPECT_TRUE(PromptDouble("Enter the VPP Fudge Factor", value, 4, {.minimum = -5.0, .maximum = 5.0}));
  EXPECT_DOUBLE_EQ(value, 0.1);
  EXPECT_FALSE(PromptDouble("Enter the VPP Fudge Factor", value, 4, {.minimum = -5.0, .maximum = 5.0}));
  EXPECT_DOUBLE_EQ(value, 0.1);
  EXPECT_TRUE(PromptDouble("Enter the VPP Fudge Factor", value, 4, {.minimum = -5.0, .maximum = 5.0}));
  EXPECT_DOUBLE_EQ(value, 0.1);
  EXPECT_EQ(operatorStub.textRequests[0].caption, "Input Value between -5.0 & 5.0");
  EXPECT_EQ(operatorStub.textRequests[0].initialText, "0.0");
  EXPECT_EQ(operatorStub.textRequests[1].initialText, "5.0");
}

// A typed text that is no finite decimal number does not convert: the value stays as it was.
TEST_F(ValuePrompts, NonFiniteTextsDoNotConvert) {
  // Hex floats and the names of NaN and infinity are refused here, even though the standard strtod
  // would accept them.
  for (const char* typed : {"nan", "-nan", "inf", "0x1p20", "Infinity"}) {
    operatorStub.textAnswers = {std::string(typed)};
    double value = 1.5;
    EXPECT_FALSE(PromptDouble("Enter the VPP Fudge Factor", value, 4, {.minimum = -5.0, .maximum = 5.0}))
        << typed;
    EXPECT_EQ(value, 1.5) << typed;
  }
  // e-notation that overflows gives a finite bound, with the warning.
  for (const char* typed : {"1e400", "9e308", "-9e308"}) {
    operatorStub.textAnswers = {std::string(typed)};
    double value = 1.5;
    EXPECT_TRUE(PromptDouble("Enter the VPP Fudge Factor", value, 4, {.minimum = -5.0, .maximum = 5.0}))
        << typed;
    EXPECT_TRUE(value >= -5.0 && value <= 5.0) << typed;
  }
  operatorStub.textAnswers = {std::string("-0")};
  double value = 1.5;
  EXPECT_TRUE(PromptDouble("Enter the VPP Fudge Factor", value, 4, {.minimum = -5.0, .maximum = 5.0}));
  // -0 compares equal to 0.0, so this shows only that "-0" converts; its sign is not checked.
  EXPECT_EQ(value, 0.0);
}

TEST(PromptDoubleText, Tidying) {
  // With 4 as the second argument, trailing zeros are trimmed but one decimal is kept, as in -5.0
  // and 2.5. With 0 no point is written, and 10000 stays in plain digits.
  EXPECT_EQ(PromptDoubleText(-5.0, 4), "-5.0");
  EXPECT_EQ(PromptDoubleText(2.5, 4), "2.5");
  EXPECT_EQ(PromptDoubleText(100, 0), "100");
  EXPECT_EQ(PromptDoubleText(10000, 0), "10000");
}

TEST(PromptColor, ConfirmAndCancel) {
  ScriptedOperator operatorStub;
  // A picked color is stored and returns true; Cancel returns false with the color unchanged. A
  // null first argument is accepted.
  operatorStub.colorAnswers = {0x00FF00, std::nullopt};
  int32_t color = 0;
  EXPECT_TRUE(PromptColor(nullptr, color));
  EXPECT_EQ(color, 0x00FF00);
  EXPECT_FALSE(PromptColor(nullptr, color));
  EXPECT_EQ(color, 0x00FF00);
}
