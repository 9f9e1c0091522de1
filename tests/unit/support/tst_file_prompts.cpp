/*
 * Tests FileStem, which reduces a path to its bare name, and the open and save prompts. The
 * prompts pass a request to the operator and write the chosen path back only when one is returned.
 */
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "support/file_prompts.h"
#include "test_support/recording.h"

TEST(FileStem, Table) {
  const std::pair<const char*, const char*> cases[] = {
      {"C:\\A\\setup.old.Kx24", "setup"},
      {"", ""},
      {"noext", "noext"},
      {"  /home/op/My.Kx24  ", "My"},
      {"C:name.x", "name"},
      {"dir\\", ""},
      {".hidden", ""},
  };
  // Surrounding spaces, folders and drive letters are dropped and the name is cut at its first
  // dot, so "setup.old.Kx24" gives "setup".
  for (const auto& [path, stem] : cases) EXPECT_EQ(FileStem(path), stem) << path;
  EXPECT_EQ(FileStem(std::string(300, 'a') + ".x"), std::string(259, 'a')) << "first 259 characters";
}

TEST(FilePrompts, AskTheOperatorWithTheRightRequest) {
  ScriptedOperator operatorStub;
  // The second answer, nullopt, acts as a cancel.
  operatorStub.fileAnswers = {std::string("/tmp/Chosen.poke"), std::nullopt};
  std::string chosen = "before";
  EXPECT_TRUE(AskOpenFileName(nullptr, "/tmp", "*.poke", "/x/old.poke", chosen));
  EXPECT_EQ(chosen, "/tmp/Chosen.poke");
  EXPECT_FALSE(AskSaveFileName(nullptr, "/tmp", "Kx24", "/x/setup.Kx24", chosen));
  EXPECT_EQ(chosen, "/tmp/Chosen.poke") << "cancel leaves the output";
  ASSERT_EQ(operatorStub.fileRequests.size(), 2u);
  const FileDialogRequest& open = operatorStub.fileRequests[0];
  EXPECT_EQ(open.title, "Open File");
  EXPECT_EQ(open.extension, "poke");
  EXPECT_EQ(open.filterText, "File Type (*.poke)");
  EXPECT_EQ(open.filterPattern, "*.poke");
  // The proposed name is the stem of the current file's path.
  EXPECT_EQ(open.proposedName, "old");
  EXPECT_EQ(operatorStub.fileRequests[1].title, "Save File");
  EXPECT_EQ(operatorStub.fileRequests[1].extension, "Kx24");
}
