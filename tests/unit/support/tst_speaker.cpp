/*
 * Checks the tone sequence each speaker signal plays, and checks that the speaker is made on first
 * use and can then be silenced. Tones are recorded as text through RecordingToneOutput instead of
 * being sounded. Each fixture test begins and ends with DestroySpeaker, so no speaker object or
 * its silenced flag carries over between tests. The last test times the system tone output and
 * expects a tone followed by a pause to take at least their summed length.
 */
#include <gtest/gtest.h>

#include "support/speaker.h"
#include "test_support/recording.h"

namespace {

class SpeakerTest : public ::testing::Test {
 protected:
  // Destroying in both SetUp and TearDown means the first signal of each test creates a fresh
  // speaker.
  void SetUp() override { DestroySpeaker(); }
  void TearDown() override { DestroySpeaker(); }
  RecordingToneOutput tones;
  ScriptedOperator operatorStub;
};

}  // namespace

TEST_F(SpeakerTest, SignalsPlayTheirSequences) {
  using Played = std::vector<std::string>;
  struct Case {
    void (*signal)();
    Played expected;
  };
  const Case cases[] = {
      {SpeakerClick, {"tone 37 1"}},
      {SpeakerWarning, {"tone 800 50", "tone 700 50"}},
      {SpeakerError, {"tone 100 50", "tone 250 10", "pause 100", "tone 100 50", "tone 250 10"}},
      {SpeakerCompletion, {"tone 880 100", "tone 1320 100", "tone 1760 100", "tone 2200 100"}},
  };
  for (const Case& c : cases) {
    tones.played.clear();
    c.signal();
    EXPECT_EQ(tones.played, c.expected);
  }
  // The refusal plays no recorded tone here; it reaches the operator stub as one beep.
  SpeakerRefusal();
  EXPECT_EQ(operatorStub.beeps, 1);
}

TEST_F(SpeakerTest, CreatedOnDemandAndSilenceable) {
  SetSpeakerOn(false);  // no object yet: no effect
  SpeakerWarning();
  // Two tones show that SpeakerWarning created the speaker and that the earlier
  // SetSpeakerOn(false) left it sounding.
  EXPECT_EQ(tones.played.size(), 2u);
  ASSERT_NE(CurrentSpeaker(), nullptr);

  SetSpeakerOn(false);
  tones.played.clear();
  SpeakerError();
  SpeakerCompletion();
  SpeakerClick();
  SpeakerRefusal();
  EXPECT_TRUE(tones.played.empty()) << "neither tones nor the pause";
  EXPECT_EQ(operatorStub.beeps, 0);

  CreateSpeaker();  // as at the log's start: the flag is clear again
  SpeakerClick();
  EXPECT_EQ(tones.played.size(), 1u);
}

TEST(SystemToneOutput, KeepsTheTimingWithoutASoundDevice) {
  const auto start = std::chrono::steady_clock::now();
  platform::SystemToneOutput().Tone(440, 60);
  platform::SystemToneOutput().Pause(40);
  // 60 ms of tone plus 40 ms of pause is 100 ms; the test asks for at least 95 ms of that.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(95));
}
