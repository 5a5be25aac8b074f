/*
 * Checks that generated files are named after their content and a key, written once and reused
 * afterwards. TGeneratedFiles makes the name and, when the store cannot reuse a file of that name,
 * calls the maker and hands the bytes to the store. The store looks after the bytes, the file mode
 * and the times. The tests run this over a TLocalFolderStore in a temporary folder and over a
 * TMemoryStore that records what it is given.
 */
#include "env/generated_files.h"
#include "env/local_folder_store.h"
#include "support/read_file.h"
#include "support/recorded_server_events.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

namespace quillet::env {
namespace {

using namespace std::chrono_literals;
using quillet::test::ReadFile;

// The bytes are copied into the shared vector, so the content stays valid when aText, mostly a
// temporary, is gone.
TGeneratedContent Content(const std::string& aText) {
  const auto bytes = std::as_bytes(std::span(aText));
  return std::make_shared<const std::vector<std::byte>>(bytes.begin(), bytes.end());
}

// Generated files in a folder of their own.
class GeneratedFiles : public ::testing::Test {
protected:
  // Makes a new owner over the same folder at each call. The key is a parameter so that names made
  // with two keys can be compared.
  TGeneratedFiles Files(const TGeneratedFileKey& aKey = RunGeneratedFileKey()) {
    return TGeneratedFiles(std::make_unique<TLocalFolderStore>(fDir.Path(), fEvents), aKey, 60min);
  }

  quillet::test::TempDir fDir;
  quillet::test::TRecordedServerEvents fEvents;
};

TEST_F(GeneratedFiles, TheSameContentGivesTheSameNameAndNothingElseDoes) {
  const TGeneratedFiles files = Files();
  const std::string name = files.Name({"speech", "de", "Bitte scannen"}, ".wav");
  // 32 digits and the 4 characters of ".wav".
  ASSERT_EQ(name.size(), 36u);
  // The first character that is no upper-case hex digit is the dot at index 32, so the 32 before
  // it are digits.
  EXPECT_EQ(name.find_first_not_of("0123456789ABCDEF"), 32u);
  EXPECT_TRUE(name.ends_with(".wav"));
  EXPECT_TRUE(IsGeneratedFileName(name));
  EXPECT_EQ(files.Name({"speech", "de", "Bitte scannen"}, ".wav"), name);
  EXPECT_NE(files.Name({"speech", "en", "Bitte scannen"}, ".wav"), name);
  EXPECT_NE(files.Name({"speech", "de", "Bitte scannen!"}, ".wav"), name);
  // Parts are kept apart: moving a character from one part to the next is another name.
  EXPECT_NE(files.Name({"ab", "c"}, ".jpg"), files.Name({"a", "bc"}, ".jpg"));
  // The name does not spell out its content.
  EXPECT_EQ(files.Name({"x", "LAGER\tgeheim"}, ".jpg").find("LAGER"), std::string::npos);
  // The key decides the name: without the key nobody can tell what a name shows.
  TGeneratedFileKey other = RunGeneratedFileKey();
  // Flips one bit of the key, which is enough for another name.
  other[0] ^= 1;
  EXPECT_NE(Files(other).Name({"speech", "de", "Bitte scannen"}, ".wav"), name);
  // A second owner gives the same name, so RunGeneratedFileKey has to return the same key at each
  // call within a run. Otherwise no file would be found again.
  EXPECT_EQ(Files(RunGeneratedFileKey()).Name({"speech", "de", "Bitte scannen"}, ".wav"), name);
}

TEST_F(GeneratedFiles, AnExistingFileIsReusedWithAFreshTime) {
  TLocalFolderStore store(fDir.Path(), fEvents);
  const auto file = fDir.Path() / "A.wav";
  // No file yet: the caller has to write it.
  EXPECT_FALSE(store.Reuse("A.wav"));
  std::ofstream(file) << "RIFF";
  const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(3);
  std::filesystem::last_write_time(file, old);
  EXPECT_TRUE(store.Reuse("A.wav"));
  // The old time is 3 hours back. Being later than that plus 2 hours means the file now looks less
  // than about an hour old, so a sweep with a lifetime of 60 minutes spares a file that is in use.
  EXPECT_GT(std::filesystem::last_write_time(file), old + std::chrono::hours(2));
  // A file touched moments ago is not written again on every page.
  const auto recent = std::filesystem::file_time_type::clock::now() - std::chrono::seconds(2);
  std::filesystem::last_write_time(file, recent);
  EXPECT_TRUE(store.Reuse("A.wav"));
  EXPECT_EQ(std::filesystem::last_write_time(file), recent);
  // A folder of that name exists but is no file to serve, so it is not reused.
  std::filesystem::create_directory(fDir.Path() / "B.wav");
  EXPECT_FALSE(store.Reuse("B.wav"));
}

TEST_F(GeneratedFiles, PublishMakesAFileOnceAndReusesItAfterwards) {
  TGeneratedFiles files = Files();
  // Counts the calls of the maker, which may be expensive and must not run when the file is
  // already there.
  int made = 0;
  const auto make = [&] {
    ++made;
    return Content("RIFF-1");
  };
  const TPublishedFile first = files.Publish({"speech", "de", "Hallo"}, ".wav", make);
  EXPECT_EQ(first.Name, files.Name({"speech", "de", "Hallo"}, ".wav"));
  EXPECT_EQ(first.URL, "/t/" + first.Name);
  EXPECT_FALSE(first.Reused);
  // The 6 bytes of "RIFF-1". On reuse below it is 0, because nothing is written then.
  EXPECT_EQ(first.Written, 6u);
  EXPECT_EQ(ReadFile(fDir.Path() / first.Name), "RIFF-1");

  const TPublishedFile again = files.Publish({"speech", "de", "Hallo"}, ".wav", make);
  EXPECT_EQ(again.URL, first.URL);
  EXPECT_TRUE(again.Reused);
  EXPECT_EQ(again.Written, 0u);
  EXPECT_EQ(made, 1);
  EXPECT_EQ(files.Stats().Files, 1u);
  EXPECT_EQ(files.Stats().Bytes, 6u);

  // Nothing to publish: no file, no URL.
  const TPublishedFile nothing =
      files.Publish({"speech", "de", "leer"}, ".wav", [] { return TGeneratedContent(); });
  EXPECT_EQ(nothing.URL, "");
  EXPECT_EQ(files.Stats().Files, 1u);

  files.Remove(first.Name);
  EXPECT_FALSE(std::filesystem::exists(fDir.Path() / first.Name));
}

// Credentials get the short lifetime: the sweep tells them by their owner-only mode.
TEST_F(GeneratedFiles, CredentialsAreWrittenForTheOwnerOnly) {
  TGeneratedFiles files = Files();
  const auto mode = [&](const TPublishedFile& aFile) {
    struct stat info {};
    EXPECT_EQ(::stat((fDir.Path() / aFile.Name).c_str(), &info), 0);
    // Drops the file type and keeps the permission bits.
    return info.st_mode & 0777;
  };
  // The last argument marks the content as credentials. Without it, as in the second call, others
  // may read the file.
  EXPECT_EQ(mode(files.Publish(
                {"qr-image", "lager1\tGeheim"}, ".jpg", [] { return Content("jpeg"); }, true)),
            0600u);
  EXPECT_EQ(
      mode(files.Publish({"qr-image", "http://lager/"}, ".jpg", [] { return Content("jpeg"); })),
      0644u);
}

TEST_F(GeneratedFiles, AStoreThatCannotWriteFailsThePublish) {
  // A plain file where a folder is needed makes the write fail for any user, even for root, whom
  // missing permissions would not stop.
  std::ofstream(fDir.Path() / "file") << "x";
  TGeneratedFiles files(
      std::make_unique<TLocalFolderStore>(fDir.Path() / "file" / "below", fEvents),
      RunGeneratedFileKey(), 60min);
  // Publish passes the error on and does not answer with an empty URL. A caller that can do
  // without the file has to catch it.
  EXPECT_THROW(files.Publish({"speech", "de", "Hallo"}, ".wav", [] { return Content("RIFF"); }),
               std::runtime_error);
}

// Where the bytes live is the store's business: names, lifetimes and the name check are the
// owner's, whatever the store.
class TMemoryStore : public TGeneratedFileStore {
public:
  bool Reuse(const std::string& aName) override { return Files.contains(aName); }
  void Write(const std::string& aName, std::span<const std::byte> aContent,
             bool aCredentials) override {
    // Keeps the size and the credentials mark; the tests do not need the bytes.
    Files[aName] = {aContent.size(), aCredentials};
  }
  void Remove(const std::string& aName) override { Files.erase(aName); }
  void Serve(const std::string&, const TEnvironmentRequest&, http::TResponse&) override {}
  TGeneratedFileStats Sweep(const TGeneratedFileSweepLimits& aLimits) override {
    // Deletes nothing and just keeps the limits, so that the test can read what TGeneratedFiles
    // worked out.
    Limits = aLimits;
    return Count();
  }
  TGeneratedFileStats Count() const override {
    TGeneratedFileStats held;
    for (const auto& [name, file] : Files) {
      ++held.Files;
      held.Bytes += file.first;
    }
    return held;
  }

  std::map<std::string, std::pair<std::size_t, bool>> Files; // size, credentials
  TGeneratedFileSweepLimits Limits;
};

TEST(GeneratedFilesOverAStore, TheStoreGetsCheckedNamesAndTheLimits) {
  auto owned = std::make_unique<TMemoryStore>();
  // Taken before the move. Moving the unique_ptr leaves the store where it is, so the reference
  // stays good as long as files lives.
  TMemoryStore& store = *owned;
  TGeneratedFiles files(std::move(owned), RunGeneratedFileKey(), 90min);

  const TPublishedFile code = files.Publish(
      {"qr-image", "lager1\tGeheim"}, ".jpg", [] { return Content("jpeg"); }, true);
  ASSERT_EQ(store.Files.size(), 1u);
  // 4 is the length of "jpeg".
  EXPECT_EQ(store.Files.at(code.Name), std::make_pair(std::size_t{4}, true));
  EXPECT_EQ(files.Stats().Bytes, 4u);
  // Only generated names reach the store.
  files.Remove("Sessions-Lager.ini");
  EXPECT_EQ(store.Files.size(), 1u);
  files.Remove(code.Name);
  EXPECT_TRUE(store.Files.empty());

  const auto now = std::filesystem::file_time_type::clock::now();
  files.Sweep(now, 1min);
  // The 90 minutes are the lifetime given to the constructor.
  EXPECT_EQ(store.Limits.Before, now - 90min);
  // Credentials live 15 minutes at most; a sweep comes every minute.
  EXPECT_EQ(store.Limits.CredentialsBefore, now - 14min);
  // Credentials stamped later than this have no age that can be told. The one minute of leeway
  // spares files written while the sweep runs.
  EXPECT_EQ(store.Limits.CredentialsAfter, now + 1min);
}

} // namespace
} // namespace quillet::env
