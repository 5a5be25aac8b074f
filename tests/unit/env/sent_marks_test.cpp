#include "env/sent_marks.h"

#include "support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

namespace quillet::env {
namespace {

using ::testing::UnorderedElementsAre;

// The lines of the list of sent forms, as the next run would read them.
std::vector<std::string> Lines(const std::filesystem::path& aFile) {
  std::vector<std::string> lines;
  std::ifstream input(aFile);
  for (std::string line; std::getline(input, line);)
    lines.push_back(line);
  return lines;
}

std::set<std::string> Named(const std::filesystem::path& aFile) {
  const std::vector<std::string> lines = Lines(aFile);
  return {lines.begin(), lines.end()};
}

// One run marks and saves; the next run, started on the same list, finds what the first left.
TEST(SentMarks, TheNextRunFindsOnceWhatASaveDidNotCover) {
  test::TempDir folder;
  const std::filesystem::path marks = folder.Path() / "Sent-Lager.txt";
  {
    TSentMarks run(marks);
    run.Load([](const std::string&) { return true; }); // no list yet
    run.Mark("at-nav");                                // killed while NAV ran it
    run.Mark("saved");
    run.Answered("saved");
    run.Mark("answered"); // answered after the save began: the save may not hold the answer
    const auto answered = run.AnsweredBeforeSave();
    run.Answered("answered");
    run.Saved(answered);
    run.Mark("swept"); // a session the next run does not know
    run.Mark("again"); // two forms of one session: one mark
    run.Answered("again");
    run.Mark("again");
    EXPECT_EQ(Named(marks), (std::set<std::string>{"at-nav", "answered", "swept", "again"}));
  }
  TSentMarks next(marks);
  next.Load([](const std::string& aID) { return aID != "swept"; });
  EXPECT_THAT(Lines(marks), UnorderedElementsAre("at-nav", "answered", "again"));
  const struct {
    const char* ID;
    bool LeftOver;
  } cases[] = {
      {"at-nav", true}, {"answered", true}, {"again", true}, {"saved", false}, {"swept", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ID);
    EXPECT_EQ(next.HasLeftOver(c.ID), c.LeftOver);
    EXPECT_EQ(next.TakeLeftOver(c.ID), c.LeftOver);
    EXPECT_FALSE(next.TakeLeftOver(c.ID)); // once
  }
  EXPECT_TRUE(Lines(marks).empty());
}

// A save drops only the marks whose answers it wrote: a form marked anew while it ran keeps its
// mark.
TEST(SentMarks, AFormMarkedDuringASaveKeepsItsMark) {
  test::TempDir folder;
  const std::filesystem::path marks = folder.Path() / "Sent-Lager.txt";
  TSentMarks run(marks);
  run.Mark("terminal");
  run.Answered("terminal");
  const auto answered = run.AnsweredBeforeSave();
  ASSERT_EQ(answered.size(), 1u);
  run.Mark("terminal");
  run.Saved(answered);
  EXPECT_THAT(Lines(marks), UnorderedElementsAre("terminal"));
  run.Answered("terminal");
  run.Saved(run.AnsweredBeforeSave());
  EXPECT_TRUE(Lines(marks).empty());
}

// A shift without a save appends a line per step: the list is written anew before it grows far
// beyond a line per marked session, and keeps every mark.
TEST(SentMarks, AShiftWithoutASaveKeepsTheListShort) {
  test::TempDir folder;
  const std::filesystem::path marks = folder.Path() / "Sent-Lager.txt";
  {
    TSentMarks run(marks);
    for (int step = 0; step < 20000; ++step) {
      const std::string id = "terminal-" + std::to_string(step % 3);
      run.Mark(id);
      run.Answered(id);
    }
    EXPECT_LT(Lines(marks).size(), 2000u);
  }
  TSentMarks next(marks);
  next.Load([](const std::string&) { return true; });
  for (const char* id : {"terminal-0", "terminal-1", "terminal-2"})
    EXPECT_TRUE(next.HasLeftOver(id)) << id;
}

// What is in the list's place and cannot be read as one puts the environment out of service
// rather than forget the forms NAV may have run.
TEST(SentMarks, AListThatCannotBeReadIsAnError) {
  test::TempDir folder;
  const std::filesystem::path marks = folder.Path() / "Sent-Lager.txt";
  std::filesystem::create_directory(marks);
  TSentMarks run(marks);
  EXPECT_THROW(run.Load([](const std::string&) { return true; }), std::runtime_error);
}

} // namespace
} // namespace quillet::env
