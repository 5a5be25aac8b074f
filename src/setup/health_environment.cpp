/*
 * Runs a series of checks and turns their findings into a plain-text health answer. Each check
 * function returns a reason, or an empty string when it finds nothing, so ExecuteRequest only has
 * to collect the non-empty ones and choose between "ok" and 503. The checks read file metadata and
 * permissions or ping Redis; they write no trial file.
 */
#include "setup/health_environment.h"

#include "env/environments.h"
#include "env/session_environment.h"
#include "http/response.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace quillet::setup {

namespace {

std::string SystemReason(int aErrno) {
  return std::strerror(aErrno);
}

} // namespace

std::string FolderProblem(const std::filesystem::path& aFolder) {
  struct stat info {};
  // lstat does not follow links, so a symbolic link to a folder is reported as "not a folder".
  if (::lstat(aFolder.c_str(), &info) != 0)
    return SystemReason(errno);
  if (!S_ISDIR(info.st_mode))
    return "not a folder";
  if (info.st_uid != ::geteuid())
    return "belongs to another user";
  // Creating a file in a folder takes both write and search permission, hence the two flags.
  if (::access(aFolder.c_str(), W_OK | X_OK) != 0)
    return "not writable: " + SystemReason(errno);
  return {};
}

std::string SessionStoreProblem(const env::TSessionEnvironment& aEnvironment) {
  // An environment with a shared store is judged by the ping alone; the session file is looked at
  // only without one.
  if (env::TRedisSessionStore* shared = aEnvironment.SharedStore()) {
    try {
      shared->Ping();
    } catch (const env::TSessionStoreUnavailable&) {
      // Anyone may ask /health/: it names no address. A terminal's request that meets the same
      // failure logs the reason (event 270).
      return "Redis cannot be reached";
    }
    return {};
  }
  const std::filesystem::path file = aEnvironment.SessionFileName();
  if (std::string problem = FolderProblem(file.parent_path()); !problem.empty())
    return "its folder: " + problem;
  struct stat info {};
  // A missing file is no problem: the folder was checked just before, so the file can still be
  // created there.
  if (::lstat(file.c_str(), &info) != 0)
    return errno == ENOENT ? std::string() : SystemReason(errno);
  if (!S_ISREG(info.st_mode))
    return "the session file is not a regular file";
  if (::access(file.c_str(), R_OK | W_OK) != 0)
    return "the session file: " + SystemReason(errno);
  return {};
}

std::string FreeSpaceProblem(const std::filesystem::path& aFolder, TFreeSpaceMinimum aMinimum) {
  // Returning on a negative percentage also matters for the cast below, which would turn it into a
  // huge unsigned number.
  if (aMinimum.Bytes == 0 || aMinimum.Percent <= 0)
    return {};
  struct statvfs info {};
  if (::statvfs(aFolder.c_str(), &info) != 0)
    return {}; // a folder that cannot be examined is reported by FolderProblem
  const std::uint64_t size = static_cast<std::uint64_t>(info.f_blocks) * info.f_frsize;
  // Space an unprivileged writer gets: root's reserve does not count.
  const std::uint64_t free = static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
  // Dividing before multiplying keeps the product from overflowing on huge file systems. With
  // 10000000000 bytes in size, 5 percent and Bytes at 1000000000, the share is 500000000 and,
  // being smaller, becomes the limit.
  const std::uint64_t minimum =
      std::min(aMinimum.Bytes, size / 100 * static_cast<std::uint64_t>(aMinimum.Percent));
  if (free >= minimum)
    return {};
  return std::to_string(free) + " bytes free, less than " + std::to_string(minimum);
}

THealthEnvironment::THealthEnvironment(std::function<bool()> aListening,
                                       std::filesystem::path aTempPath,
                                       TFreeSpaceMinimum aMinimumFree)
    : fListening(std::move(aListening)), fTempPath(std::move(aTempPath)),
      fMinimumFree(aMinimumFree) {}

void THealthEnvironment::ExecuteRequest(env::TEnvironmentRequest aRequest,
                                        http::TResponse& aResponseInfo) {
  if (!aRequest.Document.empty() || !aRequest.Path.empty()) {
    Response404Site(aRequest, aResponseInfo);
    return;
  }
  std::string reasons;
  const auto add = [&reasons](const std::string& aReason) { reasons += aReason + "\n"; };
  // An empty function counts as not listening; calling it would throw.
  if (!fListening || !fListening())
    add("listener: not accepting connections");
  // Space is measured only once the folder itself has passed, so the temporary folder gives one
  // reason at most.
  if (const std::string problem = FolderProblem(fTempPath); !problem.empty())
    add("temporary folder: " + problem);
  else if (const std::string full = FreeSpaceProblem(fTempPath, fMinimumFree); !full.empty())
    add("temporary folder: " + full);
  if (aRequest.Environments) {
    for (const auto& entry : aRequest.Environments->Entries()) {
      // Environments of other types have no session store to check and are passed over.
      const auto* sessions = dynamic_cast<const env::TSessionEnvironment*>(entry.Environment.get());
      if (!sessions)
        continue;
      if (const std::string problem = SessionStoreProblem(*sessions); !problem.empty())
        add("session store of " + entry.Environment->Code + ": " + problem);
    }
  }
  ResponseNoCache(aResponseInfo);
  aResponseInfo.ContentType = "text/plain; charset=utf-8";
  if (reasons.empty()) {
    aResponseInfo.ContentText = "ok";
  } else {
    aResponseInfo.SetResponseNo(503);
    aResponseInfo.ContentText = std::move(reasons);
  }
}

} // namespace quillet::setup
