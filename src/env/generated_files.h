#pragma once

#include "env/generated_file_store.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quillet::http {
class TResponse;
} // namespace quillet::http

namespace quillet::env {

struct TEnvironmentRequest;

// True for the names of files generated for pages: 32 hexadecimal digits and ".wav", ".jpg" or
// ".pdf". Session files and page logs never match.
bool IsGeneratedFileName(std::string_view aDocument);

// The secret generated names are keyed with.
using TGeneratedFileKey = std::array<std::uint8_t, 32>;

// A key drawn once per run from the operating system's random source, the same for every call:
// a reload of the configuration keeps the names of what is already there.
const TGeneratedFileKey& RunGeneratedFileKey();

// The content of a file to publish; null or empty: there is nothing to publish.
using TGeneratedContent = std::shared_ptr<const std::vector<std::byte>>;

// What Publish did.
struct TPublishedFile {
  std::string Name;          // the generated name, empty when nothing was published
  std::string URL;           // "/t/" + Name, empty when nothing was published
  bool Reused = false;       // the file was there already; nothing was made
  std::uint64_t Written = 0; // bytes written; 0 when reused
};

// The files the server generates for its pages (spoken prompts, QR code images, PDF sheets):
// their names, where their bytes live (the store), their lifetime, and their URLs under "/t/".
// A name is an HMAC-SHA-256 of what the file shows, keyed with a secret, so that the same content
// gets the same name and is made once, and a name reveals nothing of its content (a login-data
// code holds a password). A name stands for its content: browsers may keep a file.
// Thread-safe; one per server.
class TGeneratedFiles {
public:
  static constexpr std::string_view kURLPrefix = "/t/";
  // Files holding credentials live this long at most, whatever the lifetime says.
  static constexpr std::chrono::minutes kCredentialLifetime{15};

  TGeneratedFiles(std::unique_ptr<TGeneratedFileStore> aStore, const TGeneratedFileKey& aKey,
                  std::chrono::minutes aLifetime);

  // A name for what the parts describe: 32 upper-case hexadecimal digits plus aExtension (given
  // with its dot). Each part counts with its length, so no two lists of parts give one name.
  std::string Name(std::initializer_list<std::string_view> aParts,
                   std::string_view aExtension) const;

  // Publishes the file for the parts: reuses it when it is held, else stores what aMake returns.
  // aCredentials gives the file the short lifetime of credentials. Errors of aMake and of the
  // store propagate; nothing is published when aMake returns no content.
  TPublishedFile Publish(std::initializer_list<std::string_view> aParts,
                         std::string_view aExtension,
                         const std::function<TGeneratedContent()>& aMake,
                         bool aCredentials = false);

  // Forgets a published file (a budget that makes room).
  void Remove(const std::string& aName);

  // Answers a request for aDocument: the file when it is a generated name and held (cacheable),
  // else the not-found answer.
  void Serve(std::string_view aDocument, const TEnvironmentRequest& aRequest,
             http::TResponse& aResponseInfo);

  // Removes what has outlived its lifetime as of aNow; returns what is left.
  TGeneratedFileStats Sweep(std::filesystem::file_time_type aNow,
                            std::chrono::minutes aSweepInterval);

  // What is held now.
  TGeneratedFileStats Stats() const;

private:
  const std::unique_ptr<TGeneratedFileStore> fStore;
  const TGeneratedFileKey fKey;
  const std::chrono::minutes fLifetime;
};

} // namespace quillet::env
