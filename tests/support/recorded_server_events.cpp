/*
 * Turns each reported server event into one line of text through Add(), which appends it under the
 * mutex. Events may therefore arrive on several threads while a test reads Lines().
 */
#include "support/recorded_server_events.h"

namespace quillet::test {

void TRecordedServerEvents::SessionSaveFailed(std::string_view aCode, std::string_view aMessage) {
  Add("SessionSaveFailed", aCode, aMessage);
}

void TRecordedServerEvents::SessionStoreFailed(std::string_view aCode, std::string_view aWhat,
                                               std::string_view aMessage) {
  // What failed is put in front of the message: code "Lager", what "load" and message "disk full"
  // give "SessionStoreFailed Lager: load: disk full".
  Add("SessionStoreFailed", aCode, std::string(aWhat) + ": " + std::string(aMessage));
}

void TRecordedServerEvents::NavSessionCloseFailed(std::string_view aCode,
                                                  std::string_view aMessage) {
  Add("NavSessionCloseFailed", aCode, aMessage);
}

void TRecordedServerEvents::GeneratedFileNotDeleted(std::string_view aPath,
                                                    std::string_view aMessage) {
  Add("GeneratedFileNotDeleted", aPath, aMessage);
}

// Returns a copy made under the lock, so later events do not change a list the caller holds.
std::vector<std::string> TRecordedServerEvents::Lines() const {
  std::lock_guard lock(fMutex);
  return fLines;
}

void TRecordedServerEvents::Add(std::string_view aEvent, std::string_view aSubject,
                                std::string_view aMessage) {
  std::lock_guard lock(fMutex);
  fLines.push_back(std::string(aEvent) + " " + std::string(aSubject) + ": " +
                   std::string(aMessage));
}

} // namespace quillet::test
