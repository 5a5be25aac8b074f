#pragma once

#include "platform/append_file.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quillet::env {

// With session files: which terminals sent a form to NAV whose answer the session file may not
// hold yet. The file learns of a step's answer only at its next save, and a server that is killed
// before it (a crash, the OOM killer) starts again with older page tokens: the form sent once
// could be taken for a new one, and an answered page for a stale one that is to be entered again.
// So before a form goes to NAV, its session's ID is appended to a list (one line, one write: a
// step costs no more than that); the first save of the session file after the answer drops it
// from the list. An ID found at start stands for a session whose last input may have been run by
// NAV, whatever page the terminal shows.
//
// The list is written anew, with one line per session still marked, after every save, when a
// left-over is taken, and whenever appending has made it much longer than that, so it stays
// small through a shift without saves. Called by the sessions' requests, one at a time per
// session, and by the session file's saver.
class TSentMarks {
public:
  explicit TSentMarks(std::filesystem::path aFile);

  // Reads the marks the last run left behind, for the sessions aKnown names; the others are
  // dropped. Raises std::runtime_error when the list cannot be read.
  void Load(const std::function<bool(const std::string&)>& aKnown);

  // A form of the session aID goes to NAV now: the mark is written before this returns. Raises
  // std::runtime_error when it cannot be.
  void Mark(const std::string& aID);
  // The answer to the session's marked form is in memory: the next save takes it to the file.
  void Answered(const std::string& aID);

  // The marks whose answers a save that begins now writes, taken before the save collects the
  // sessions; after the save succeeded, Saved drops those not marked anew meanwhile.
  struct TAnswered {
    std::string ID;
    std::uint64_t Generation = 0;
  };
  std::vector<TAnswered> AnsweredBeforeSave() const;
  void Saved(const std::vector<TAnswered>& aAnswered);

  // True once for a session whose mark the last run left behind; the mark is dropped then (also
  // when writing the list anew fails: the exception follows).
  bool TakeLeftOver(const std::string& aID);
  // True while the last run's mark of the session aID waits for TakeLeftOver.
  bool HasLeftOver(const std::string& aID) const;

private:
  struct TMark {
    std::uint64_t Generation = 0;
    bool Answered = false;
  };

  // Writes the list anew with the marks and left-overs; fLock is held.
  void Rewrite();

  const std::filesystem::path fFile;
  mutable std::mutex fLock;
  std::optional<platform::TAppendFile> fList; // opened at the first mark after a rewrite
  std::size_t fLines = 0;                     // in the list
  std::uint64_t fGeneration = 0;
  std::map<std::string, TMark> fMarks; // by session ID
  std::set<std::string> fLeftOvers;    // session IDs
};

} // namespace quillet::env
