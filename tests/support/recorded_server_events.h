/*
 * Declares a recorder that stands in for the server's event receiver in tests: the overrides share
 * one private formatter, and a single mutex guards the lines they produce.
 */
#pragma once

#include "env/server_events.h"

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace quillet::test {

// Server events kept as lines ("SessionSaveFailed Lager: disk full"), in the order reported.
class TRecordedServerEvents : public env::IServerEvents {
public:
  void SessionSaveFailed(std::string_view aCode, std::string_view aMessage) override;
  void SessionStoreFailed(std::string_view aCode, std::string_view aWhat,
                          std::string_view aMessage) override;
  void NavSessionCloseFailed(std::string_view aCode, std::string_view aMessage) override;
  void GeneratedFileNotDeleted(std::string_view aPath, std::string_view aMessage) override;

  std::vector<std::string> Lines() const;

private:
  void Add(std::string_view aEvent, std::string_view aSubject, std::string_view aMessage);

  // Mutable so that the const Lines() can lock it as well.
  mutable std::mutex fMutex;
  std::vector<std::string> fLines;
};

} // namespace quillet::test
