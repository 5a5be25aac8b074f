#include "env/sent_marks.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <string>

namespace quillet::env {
namespace {

std::size_t FilesIn(const std::filesystem::path& aFolder) {
  if (!std::filesystem::exists(aFolder))
    return 0;
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(aFolder),
                                                std::filesystem::directory_iterator()));
}

// One run marks and saves; the next run, started on the same folder, finds what the first left.
TEST(SentMarks, TheNextRunFindsOnceWhatASaveDidNotCover) {
  test::TempDir folder;
  const std::filesystem::path marks = folder.Path() / "Sent-Lager";
  {
    TSentMarks run(marks);
    run.Mark("at-nav"); // killed while NAV ran it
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
    EXPECT_EQ(FilesIn(marks), 4u);
  }
  TSentMarks next(marks);
  next.Load([](const std::string& aID) { return aID != "swept"; });
  EXPECT_EQ(FilesIn(marks), 3u);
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
  EXPECT_EQ(FilesIn(marks), 0u);
}

// A save removes only the marks whose answers it wrote: a form marked anew while it ran keeps its
// mark.
TEST(SentMarks, AFormMarkedDuringASaveKeepsItsMark) {
  test::TempDir folder;
  const std::filesystem::path marks = folder.Path() / "Sent-Lager";
  TSentMarks run(marks);
  run.Mark("terminal");
  run.Answered("terminal");
  const auto answered = run.AnsweredBeforeSave();
  ASSERT_EQ(answered.size(), 1u);
  run.Mark("terminal");
  run.Saved(answered);
  EXPECT_EQ(FilesIn(marks), 1u);
  run.Answered("terminal");
  run.Saved(run.AnsweredBeforeSave());
  EXPECT_EQ(FilesIn(marks), 0u);
}

} // namespace
} // namespace quillet::env
