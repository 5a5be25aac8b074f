/*
 * Keeps each generated file in the local folder and a copy of its bytes in Redis under a key that
 * expires. Writes go to the folder first and then to Redis; requests are answered from the folder,
 * which is filled from Redis when it lacks the file. Redis errors are reported and the folder's
 * result stands, while errors of the folder's own writes reach the caller. The function at the end
 * gets the servers one common key for names.
 */
#include "env/redis_generated_file_store.h"

#include "platform/random.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>

namespace quillet::env {

namespace {

constexpr const char* kKeyName = "quillet:file-key";

// The environment that serves generated files: its code names them in the log.
constexpr const char* kFilesCode = "t";

// Files holding credentials have keys of their own, so that their short lifetime can start again
// without reading them.
std::string FileKey(const std::string& aName, bool aCredentials) {
  return (aCredentials ? "quillet:credentials-file:" : "quillet:file:") + aName;
}

std::string Hex(const TGeneratedFileKey& aKey) {
  std::string text;
  char digits[3];
  for (std::uint8_t byte : aKey) {
    std::snprintf(digits, sizeof(digits), "%02X", byte);
    text += digits;
  }
  return text;
}

// Reads back what Hex writes: 64 digits for 32 bytes, so "0AFF..." gives 10, then 255. The length
// is checked first, which keeps every read at 2 * i inside the text.
std::optional<TGeneratedFileKey> FromHex(const std::string& aText) {
  TGeneratedFileKey key{};
  if (aText.size() != key.size() * 2)
    return std::nullopt;
  for (std::size_t i = 0; i < key.size(); ++i) {
    unsigned value = 0;
    if (std::sscanf(aText.c_str() + 2 * i, "%2X", &value) != 1)
      return std::nullopt;
    key[i] = static_cast<std::uint8_t>(value);
  }
  return key;
}

} // namespace

TRedisGeneratedFileStore::TRedisGeneratedFileStore(std::unique_ptr<TLocalFolderStore> aLocal,
                                                   std::unique_ptr<redis::TRedisClient> aClient,
                                                   std::chrono::minutes aLifetime,
                                                   IServerEvents& aEvents)
    : fLocal(std::move(aLocal)), fClient(std::move(aClient)), fLifetime(aLifetime),
      fEvents(aEvents) {}

void TRedisGeneratedFileStore::Report(const char* aWhat, const std::exception& aError) const {
  fEvents.SessionStoreFailed(kFilesCode, aWhat, aError.what());
}

bool TRedisGeneratedFileStore::Reuse(const std::string& aName) {
  try {
    // The name does not tell which kind of file it is, so both keys are tried; PEXPIRE answers 1
    // for a key that exists and 0 for a missing one.
    const auto replies = fClient->Pipeline(
        {{"PEXPIRE", FileKey(aName, false), std::to_string(fLifetime.count())},
         {"PEXPIRE", FileKey(aName, true), std::to_string(CredentialLifetime().count())}});
    // Redis decides, not the folder: a file only this folder holds counts as missing, so that the
    // caller writes it again and other servers can fetch it. The folder's own result is ignored,
    // as Serve can fetch the file later.
    const bool held = replies[0].Integer == 1 || replies[1].Integer == 1;
    if (held)
      fLocal->Reuse(aName);
    return held;
  } catch (const redis::TRedisError& e) {
    Report("reusing a file", e);
    return fLocal->Reuse(aName);
  }
}

std::chrono::milliseconds TRedisGeneratedFileStore::CredentialLifetime() const {
  // A lifetime of 60 minutes gives 15 here, one of 10 stays 10: credentials never outlive ordinary
  // files.
  return std::min<std::chrono::milliseconds>(fLifetime, TGeneratedFiles::kCredentialLifetime);
}

void TRedisGeneratedFileStore::Write(const std::string& aName, std::span<const std::byte> aContent,
                                     bool aCredentials) {
  fLocal->Write(aName, aContent, aCredentials);
  const std::chrono::milliseconds lifetime = aCredentials ? CredentialLifetime() : fLifetime;
  try {
    const redis::TRedisReply reply = fClient->Command(
        {"SET", FileKey(aName, aCredentials),
         std::string(reinterpret_cast<const char*>(aContent.data()), aContent.size()), "PX",
         std::to_string(lifetime.count())});
    // An error reply comes back as a value, so it is thrown here to end in the same report as a
    // lost connection.
    if (reply.Kind == redis::TRedisReply::rkError)
      throw redis::TRedisError(reply.Text);
  } catch (const redis::TRedisError& e) {
    Report("storing a file", e);
  }
}

void TRedisGeneratedFileStore::Remove(const std::string& aName) {
  fLocal->Remove(aName);
  try {
    fClient->Command({"DEL", FileKey(aName, false), FileKey(aName, true)});
  } catch (const redis::TRedisError& e) {
    Report("removing a file", e);
  }
}

void TRedisGeneratedFileStore::Serve(const std::string& aName, const TEnvironmentRequest& aRequest,
                                     http::TResponse& aResponseInfo) {
  // Made here, or fetched before: the folder answers as with one server.
  if (!fLocal->Reuse(aName)) {
    try {
      // The order of the two GETs matters: the index in the loop below doubles as the credentials
      // flag, so a fetched file gets the same permissions as on the server that made it, and with
      // them the short lifetime in the sweep.
      const auto replies =
          fClient->Pipeline({{"GET", FileKey(aName, false)}, {"GET", FileKey(aName, true)}});
      for (int credentials = 0; credentials < 2; ++credentials) {
        const redis::TRedisReply& reply = replies[static_cast<std::size_t>(credentials)];
        if (reply.Kind != redis::TRedisReply::rkString)
          continue;
        fLocal->Write(aName,
                      std::as_bytes(std::span<const char>(reply.Text.data(), reply.Text.size())),
                      credentials == 1);
        break;
      }
    } catch (const redis::TRedisError& e) {
      Report("reading a file", e);
    }
  }
  fLocal->Serve(aName, aRequest, aResponseInfo);
}

TGeneratedFileStats TRedisGeneratedFileStore::Sweep(const TGeneratedFileSweepLimits& aLimits) {
  return fLocal->Sweep(aLimits);
}

TGeneratedFileStats TRedisGeneratedFileStore::Count() const {
  return fLocal->Count();
}

TGeneratedFileKey SharedGeneratedFileKey(redis::TRedisClient& aClient, IServerEvents& aEvents) {
  try {
    TGeneratedFileKey fresh{};
    const platform::TGuid first = platform::NewGuid();
    const platform::TGuid second = platform::NewGuid();
    static_assert(sizeof(first) * 2 == sizeof(fresh));
    std::memcpy(fresh.data(), first.data(), first.size());
    std::memcpy(fresh.data() + first.size(), second.data(), second.size());
    // NX lets only the first server store its key, and the GET behind it reads whichever key won:
    // if A has stored its own, B's SET changes nothing and B gets A's. The key is set without an
    // expiry, so names stay the same across restarts while Redis keeps it.
    const auto replies = aClient.Pipeline({{"SET", kKeyName, Hex(fresh), "NX"}, {"GET", kKeyName}});
    if (const auto key = FromHex(replies[1].Text))
      return *key;
    aEvents.SessionStoreFailed(kFilesCode, "reading the key of generated files' names",
                               "what Redis holds is no key; this server uses a key of its own");
  } catch (const redis::TRedisError& e) {
    aEvents.SessionStoreFailed(kFilesCode, "reading the key of generated files' names",
                               std::string(e.what()) + "; this server uses a key of its own");
  }
  return RunGeneratedFileKey();
}

} // namespace quillet::env
