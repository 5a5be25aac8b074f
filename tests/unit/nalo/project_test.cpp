#include "nalo/project.h"

#include <gtest/gtest.h>

#include <cctype>

namespace {

TEST(Project, NamesQuilletOfFennick) {
  const nalo::TProject& project = nalo::Project();
  EXPECT_EQ(project.Product().Name(), "Quillet");
  EXPECT_EQ(project.Product().Shortname(), "Quillet");
  EXPECT_EQ(project.Product().NormalizeName(), "QUILLET");
  EXPECT_EQ(project.Product().NameAndVersion(), "Quillet 1.12.0");
  // ToString drops the trailing zero part that NameAndVersion still shows.
  EXPECT_EQ(project.Product().Version().ToString(), "1.12");
  EXPECT_EQ(project.Product().EMail(), "");
  EXPECT_EQ(project.Product().Website(), "");
  EXPECT_EQ(project.Company().Copyright(), "Copyright (c) 2026 Fennick");
  EXPECT_FALSE(project.Company().Website().empty());
}

TEST(Project, IsOneObjectForTheProcess) {
  EXPECT_EQ(&nalo::Project(), &nalo::Project());
}

TEST(Project, CompanyNameServesAsFolderName) {
  const std::string& name = nalo::Project().Company().Name();
  ASSERT_FALSE(name.empty());
  for (const char c : name) {
    // Without the cast a negative char would make std::isalnum undefined.
    EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') << name;
  }
}

} // namespace
