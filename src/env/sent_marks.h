#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace quillet::env {

// With session files: which terminals sent a form to NAV whose answer the session file may not
// hold yet. The file learns of a step's answer only at its next save, and a server that is killed
// before it (a crash, the OOM killer) starts again with older page tokens: the form sent once
// could be taken for a new one, and an answered page for a stale one that is to be entered again.
// So before a form goes to NAV, a small file in the folder names its session; the first save of
// the session file after the answer removes it. A mark found at start stands for a session whose
// last input may have been run by NAV, whatever page the terminal shows.
//
// One mark per session at most (a new one replaces the last). Called by the session's requests,
// one at a time per session, and by the session file's saver.
class TSentMarks {
public:
  explicit TSentMarks(std::filesystem::path aFolder);

  // Reads the marks the last run left behind, for the sessions aKnown names; the others are
  // removed. Raises std::runtime_error when the folder cannot be read.
  void Load(const std::function<bool(const std::string&)>& aKnown);

  // A form of the session aID goes to NAV now: the mark is written before this returns. Raises
  // std::runtime_error when it cannot be.
  void Mark(const std::string& aID);
  // The answer to the session's marked form is in memory: the next save takes it to the file.
  void Answered(const std::string& aID);

  // The marks whose answers a save that begins now writes, taken before the save collects the
  // sessions; after the save succeeded, Saved removes those not marked anew meanwhile.
  struct TAnswered {
    std::string ID;
    std::uint64_t Generation = 0;
  };
  std::vector<TAnswered> AnsweredBeforeSave() const;
  void Saved(const std::vector<TAnswered>& aAnswered);

  // True once for a session whose mark the last run left behind; the mark is removed then.
  bool TakeLeftOver(const std::string& aID);
  // True while the last run's mark of the session aID waits for TakeLeftOver.
  bool HasLeftOver(const std::string& aID) const;

private:
  struct TMark {
    std::filesystem::path File;
    std::uint64_t Generation = 0;
    bool Answered = false;
  };

  static void Remove(const std::filesystem::path& aFile);

  std::filesystem::path fFolder;
  mutable std::mutex fLock;
  std::uint64_t fGeneration = 0;
  std::map<std::string, TMark> fMarks;                     // by session ID
  std::map<std::string, std::filesystem::path> fLeftOvers; // by session ID
};

} // namespace quillet::env
