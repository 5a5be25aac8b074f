#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace quillet::env {

// Writes a session file in the background, so that no request waits for a save. Requests for a
// save that arrive while one is pending or running are coalesced: a burst of logins writes the
// file once or twice. A requested save starts within Delay. Owned by its environment, whose save
// at stop (SaveNow) writes what is still pending; a failed save is reported once and tried again
// after RetryPause.
class TSessionSaver {
public:
  static constexpr std::chrono::milliseconds Delay{200};
  static constexpr std::chrono::seconds RetryPause{5};

  using TSave = std::function<void()>;
  // Receives the message of a failed background save.
  using TReport = std::function<void(const std::string&)>;

  TSessionSaver(TSave aSave, TReport aReport);
  ~TSessionSaver();
  TSessionSaver(const TSessionSaver&) = delete;
  TSessionSaver& operator=(const TSessionSaver&) = delete;

  // Asks for a save soon; returns at once.
  void Request();
  // Saves now, in the caller's thread, and cancels a pending request. Throws what the save throws.
  void SaveNow();
  // False after a background save failed, until a save succeeds again.
  bool Healthy() const;

private:
  void Run(std::stop_token aStop);

  TSave fSave;
  TReport fReport;
  mutable std::mutex fLock;
  std::condition_variable_any fWake;
  bool fPending = false;
  bool fHealthy = true;
  std::mutex fSaving; // one save at a time, in the background or in SaveNow
  std::jthread fThread;
};

} // namespace quillet::env
