/*
 * Checks that the " (deleted)" which Linux appends to the link target of a removed program file is
 * cut at the end of a path, but kept inside it.
 */
#include "platform/executable.h"

#include <gtest/gtest.h>

namespace {

using quillet::platform::WithoutDeletedMark;

TEST(ExecutableTest, TheMarkOfAReplacedFileNeverEntersTheName) {
  const struct {
    const char* LinkTarget;
    const char* Path;
  } cases[] = {
      {"/opt/quillet/quillet (deleted)", "/opt/quillet/quillet"},
      {"/opt/quillet/quillet", "/opt/quillet/quillet"},
      {"/opt/my (deleted) tools/quillet", "/opt/my (deleted) tools/quillet"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WithoutDeletedMark(c.LinkTarget), c.Path) << c.LinkTarget;
  }
}

} // namespace
