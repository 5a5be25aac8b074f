#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace quillet::http {
class TResponse;
} // namespace quillet::http

namespace quillet::env {

struct TEnvironmentRequest;

// How many generated files a store holds, and their size.
struct TGeneratedFileStats {
  std::uint64_t Files = 0;
  std::uint64_t Bytes = 0;
};

// What a sweep removes: files last written or reused before Before, and files holding
// credentials last written or reused before CredentialsBefore or after CredentialsAfter (a clock
// set back left them a time in the future, from which their age cannot be told).
struct TGeneratedFileSweepLimits {
  std::filesystem::file_time_type Before;
  std::filesystem::file_time_type CredentialsBefore;
  std::filesystem::file_time_type CredentialsAfter;
};

// Where the bytes of generated files live. The names handed in are checked generated names
// (TGeneratedFiles); a store never sees a name from outside that it has not been given so.
// Every operation may run on many threads at once.
class TGeneratedFileStore {
public:
  virtual ~TGeneratedFileStore() = default;

  // True when aName is held; its lifetime then starts again.
  virtual bool Reuse(const std::string& aName) = 0;
  // Stores aContent as the complete file aName, replacing what was there; a reader sees the old
  // file or the new one, never a part. aCredentials: the file gets the short lifetime of
  // credentials. Throws std::runtime_error.
  virtual void Write(const std::string& aName, std::span<const std::byte> aContent,
                     bool aCredentials) = 0;
  // Forgets aName; nothing happens when it is not held.
  virtual void Remove(const std::string& aName) = 0;
  // Answers with the file aName, conditionally, or with the not-found answer when it is not held.
  virtual void Serve(const std::string& aName, const TEnvironmentRequest& aRequest,
                     http::TResponse& aResponseInfo) = 0;
  // Removes what the limits say; returns what is left.
  virtual TGeneratedFileStats Sweep(const TGeneratedFileSweepLimits& aLimits) = 0;
  // What is held now.
  virtual TGeneratedFileStats Count() const = 0;
};

} // namespace quillet::env
