#include "setup/health_environment.h"

#include "env/environments.h"
#include "env/session_environment.h"
#include "http/response.h"

#include <sys/stat.h>
#include <unistd.h>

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
  if (::lstat(aFolder.c_str(), &info) != 0)
    return SystemReason(errno);
  if (!S_ISDIR(info.st_mode))
    return "not a folder";
  if (info.st_uid != ::geteuid())
    return "belongs to another user";
  if (::access(aFolder.c_str(), W_OK | X_OK) != 0)
    return "not writable: " + SystemReason(errno);
  return {};
}

std::string SessionStoreProblem(const env::TSessionEnvironment& aEnvironment) {
  const std::filesystem::path file = aEnvironment.SessionFileName();
  if (std::string problem = FolderProblem(file.parent_path()); !problem.empty())
    return "its folder: " + problem;
  struct stat info {};
  if (::lstat(file.c_str(), &info) != 0)
    return errno == ENOENT ? std::string() : SystemReason(errno);
  if (!S_ISREG(info.st_mode))
    return "the session file is not a regular file";
  if (::access(file.c_str(), R_OK | W_OK) != 0)
    return "the session file: " + SystemReason(errno);
  return {};
}

THealthEnvironment::THealthEnvironment(std::function<bool()> aListening,
                                       std::filesystem::path aTempPath)
    : fListening(std::move(aListening)), fTempPath(std::move(aTempPath)) {}

void THealthEnvironment::ExecuteRequest(env::TEnvironmentRequest aRequest,
                                        http::TResponse& aResponseInfo) {
  if (!aRequest.Document.empty() || !aRequest.Path.empty()) {
    Response404Site(aRequest, aResponseInfo);
    return;
  }
  std::string reasons;
  const auto add = [&reasons](const std::string& aReason) { reasons += aReason + "\n"; };
  if (!fListening || !fListening())
    add("listener: not accepting connections");
  if (const std::string problem = FolderProblem(fTempPath); !problem.empty())
    add("temporary folder: " + problem);
  if (aRequest.Environments) {
    for (const auto& entry : aRequest.Environments->Entries()) {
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
