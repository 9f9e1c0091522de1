/*
 * Checks that AutomaticAnswers, once installed as the operator interaction, answers message boxes,
 * questions and prompts by itself and logs each answer, while wait cursors and event work still go
 * to the toolkit. The fixture moves into a temporary folder, starts the log there and installs the
 * answerer, and TearDown undoes these steps in reverse order. An empty record in the
 * ScriptedOperator toolkit shows that nothing would have reached a screen.
 */
#include <gtest/gtest.h>

#include "platform/working_directory.h"
#include "support/automatic_answers.h"
#include "support/error_log.h"
#include "support/speaker.h"
#include "test_support/recording.h"
#include "test_support/temp_folder.h"

namespace {

// The answerer installed over a scripted toolkit, with a log in a temporary folder: what the
// toolkit is asked shows whether anything would have reached a screen.
class Unattended : public ::testing::Test {
 protected:
  void SetUp() override {
    // The log is read back from the temporary folder, so the fixture changes into that folder
    // before starting the log.
    ASSERT_TRUE(platform::ChangeDirectory(folder.path()));
    log = ErrLogStart(false, "2.12", nullptr, "Kx24UDCvt", "\\SYSTEM\\ERLOGS\\", "Kx24UDCvt");
    InstallOperatorInteraction(&answers);
  }
  void TearDown() override {
    InstallOperatorInteraction(nullptr);
    ErrLogEnd(false);
    platform::ChangeDirectory("/");
  }
  std::string Log() const { return folder.Read("Kx24UDCvt.Log"); }
  bool Logged(const std::string& text) const { return Log().find(text) != std::string::npos; }

  TempFolder folder;
  std::unique_ptr<veskerrorlog> log;
  RecordingToneOutput tones;
  ScriptedOperator toolkit;
  // Members are built in declaration order, so toolkit exists before answers is constructed with
  // it.
  AutomaticAnswers answers{toolkit};
};

}  // namespace

// The log keeps the caller's own line as before, and then the box and the button it got.
TEST_F(Unattended, BoxesAreLoggedAndAnsweredOkWithoutReachingTheToolkit) {
  ErrLogError("Card 1 FAILED TO LOAD FPGAs", 255, true);
  ErrLogWarning("careful", 3, true);
  ErrLogInfoCrLf("two rows", 0, true);
  Operator().ShowPlainMessage("Restart the program");
  EXPECT_TRUE(toolkit.boxes.empty());
  // The error number 255 is written zero-padded to six digits and followed by two spaces.
  EXPECT_TRUE(Logged("000255  ")) << Log();
  EXPECT_TRUE(Logged("  Card 1 FAILED TO LOAD FPGAs\r\n"));
  EXPECT_TRUE(Logged("  HEADLESS BOX [ERROR] Card 1 FAILED TO LOAD FPGAs  -> ANSWERED OK\r\n")) << Log();
  EXPECT_TRUE(Logged("  HEADLESS BOX [WARNING] careful  -> ANSWERED OK\r\n"));
  EXPECT_TRUE(Logged("  HEADLESS BOX [INFO] two rows  -> ANSWERED OK\r\n")) << "line ends folded";
  // A plain message is logged with the program name as its caption.
  EXPECT_TRUE(Logged("  HEADLESS BOX [Kx24UDCvt] Restart the program  -> ANSWERED OK\r\n"));
}

TEST_F(Unattended, QuestionTakesTheDefaultButtonAndPromptsAreCancelled) {
  // A yes/no/cancel question gets Yes. Text, colour and file prompts all come back empty, as after
  // a Cancel, and a file prompt is logged with its title and filter text.
  EXPECT_EQ(Operator().AskYesNoCancel("SAVE", "Setup Edited Without Saving.  Save First?"), BoxAnswer::Yes);
  EXPECT_EQ(Operator().AskText("Frequency (1 - 10 MHz)", "Carrier", "4.8"), std::nullopt);
  EXPECT_EQ(Operator().AskColor(nullptr, 0xFF), std::nullopt);
  FileDialogRequest request;
  request.title = "Save File";
  request.filterText = "File Type (*.Kx24)";
  EXPECT_EQ(Operator().AskFileName(request), std::nullopt);
  EXPECT_TRUE(toolkit.questions.empty());
  EXPECT_TRUE(toolkit.textRequests.empty());
  EXPECT_TRUE(toolkit.fileRequests.empty());
  EXPECT_TRUE(Logged("HEADLESS QUESTION [SAVE] Setup Edited Without Saving.  Save First?  -> ANSWERED YES"));
  EXPECT_TRUE(Logged("HEADLESS PROMPT [Frequency (1 - 10 MHz)] Carrier  -> ANSWERED CANCEL"));
  EXPECT_TRUE(Logged("HEADLESS PROMPT [Save File] File Type (*.Kx24)  -> ANSWERED CANCEL"));
}

// The event loop still runs through the toolkit: loads pump it, the cursor follows long work.
TEST_F(Unattended, EventWorkStaysWithTheToolkit) {
  Operator().SetWaitCursor(true);
  Operator().SetWaitCursor(false);
  Operator().SystemBeep();
  // Each SetWaitCursor call reaches the toolkit in order, but SystemBeep does not.
  EXPECT_EQ(toolkit.waitCursor, (std::vector<bool>{true, false}));
  EXPECT_EQ(toolkit.beeps, 0) << "no one hears a beep at an unattended station";
}

TEST(AutomaticAnswerLine, FoldsLineEndsAndKeepsTheText) {
  // Each CRLF becomes a space, and the caption is kept in brackets even when it is empty.
  EXPECT_EQ(AutomaticAnswerLine("BOX", "ERROR", "a\r\nb\r\n", "OK"),
            "HEADLESS BOX [ERROR] a b  -> ANSWERED OK");
  EXPECT_EQ(AutomaticAnswerLine("PROMPT", "", "", "CANCEL"), "HEADLESS PROMPT []  -> ANSWERED CANCEL");
}
