#include "env/resource_cache.h"
#include "http/request.h"
#include "http/response.h"

#include "support/temp_dir.h"

#include <sys/time.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace quillet::env {
namespace {

// Every answer of a file held in memory sends the held bytes themselves: no answer copies the
// file, and an answer being written keeps its bytes though the file is read anew meanwhile.
TEST(ResourceCache, AnswersShareTheHeldContent) {
  test::TempDir folder;
  const std::string sheet = "body { color: black; }\n";
  std::ofstream(folder.Path() / "style.css", std::ios::binary) << sheet;
  std::ofstream(folder.Path() / "empty.css", std::ios::binary);
  const timeval times[2] = {{1700000000, 0}, {1700000000, 0}};
  ASSERT_EQ(::utimes((folder.Path() / "empty.css").c_str(), times), 0);
  TResourceCache cache(folder.Path());
  http::TRequest request;
  request.Method = "GET";

  for (const std::string name : {"style.css", "empty.css"}) {
    http::TResponse first;
    http::TResponse second;
    ASSERT_TRUE(cache.Serve(name, request, first, false)) << name;
    ASSERT_TRUE(cache.Serve(name, request, second, false)) << name;
    ASSERT_NE(first.SharedContent(), nullptr) << name;
    EXPECT_EQ(first.SharedContent().get(), second.SharedContent().get()) << name;
    EXPECT_EQ(*first.SharedContent(), name == "style.css" ? sheet : "") << name;
    EXPECT_EQ(first.ContentText, "") << name;
    EXPECT_EQ(first.ContentType, "text/css") << name;
  }

  http::TResponse held;
  ASSERT_TRUE(cache.Serve("style.css", request, held, false));
  std::ofstream(folder.Path() / "style.css", std::ios::binary | std::ios::app) << "p {}\n";
  http::TResponse changed;
  ASSERT_TRUE(cache.Serve("style.css", request, changed, true));
  EXPECT_EQ(*changed.SharedContent(), sheet + "p {}\n");
  EXPECT_EQ(*held.SharedContent(), sheet);

  // Not modified: no body at all.
  request.Headers.emplace_back("If-Modified-Since", "Tue, 14 Nov 2023 22:13:20 GMT");
  http::TResponse notModified;
  ASSERT_TRUE(cache.Serve("empty.css", request, notModified, false));
  EXPECT_EQ(notModified.ResponseNo, 304);
  EXPECT_EQ(notModified.SharedContent(), nullptr);
}

} // namespace
} // namespace quillet::env
