/*
 * Keeps the session IDs marked in this run and the left-overs of the last run in memory, and
 * mirrors both in one text file with an ID per line. Mark appends a line, while Load, Saved and
 * TakeLeftOver replace the whole file through Rewrite. Load must come before the first Mark, or it
 * would read this run's marks back as left-overs.
 */
#include "env/sent_marks.h"

#include "platform/file_output.h"

#include <fstream>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace quillet::env {
namespace {

constexpr mode_t kMode = 0600;
// Appending may make the list this much longer than a rewrite would: a rewrite then costs each
// step a small share.
constexpr std::size_t kSlackLines = 1024;

} // namespace

TSentMarks::TSentMarks(std::filesystem::path aFile) : fFile(std::move(aFile)) {}

void TSentMarks::Load(const std::function<bool(const std::string&)>& aKnown) {
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(fFile, error);
  // A missing file may set error as well, so this test has to come before the error test.
  if (status.type() == std::filesystem::file_type::not_found)
    return;
  if (error)
    throw std::runtime_error("Cannot read the list of sent forms \"" + fFile.string() +
                             "\": " + error.message());
  if (status.type() != std::filesystem::file_type::regular)
    throw std::runtime_error("The list of sent forms \"" + fFile.string() + "\" is not a file");
  std::ifstream input(fFile, std::ios::binary);
  if (!input)
    throw std::runtime_error("Cannot read the list of sent forms \"" + fFile.string() + "\"");
  // Held while aKnown runs, so aKnown must not call back into this object.
  std::lock_guard lock(fLock);
  for (std::string line; std::getline(input, line);)
    if (!line.empty() && aKnown(line))
      fLeftOvers.insert(line);
  if (input.bad())
    throw std::runtime_error("Cannot read the list of sent forms \"" + fFile.string() + "\"");
  Rewrite();
}

void TSentMarks::Mark(const std::string& aID) {
  std::lock_guard lock(fLock);
  if (!fList)
    fList.emplace(fFile, kMode);
  // Written first: when Append raises, fMarks and fLines are still as they were before this call.
  fList->Append(aID + "\n");
  // With 3 marks and no left-overs the limit is 2 * 3 + 1024 = 1030 lines; the 1031st brings a
  // rewrite down to 3.
  ++fLines;
  TMark& mark = fMarks[aID];
  // If a save noted generation 5 and the session sends another form, the mark now holds 6 and
  // Saved leaves it in the list.
  mark.Generation = ++fGeneration;
  mark.Answered = false;
  // After the mark is written: a rewrite that fails leaves it in the longer list.
  if (fLines > 2 * (fMarks.size() + fLeftOvers.size()) + kSlackLines)
    Rewrite();
}

void TSentMarks::Answered(const std::string& aID) {
  std::lock_guard lock(fLock);
  if (const auto mark = fMarks.find(aID); mark != fMarks.end())
    mark->second.Answered = true;
}

std::vector<TSentMarks::TAnswered> TSentMarks::AnsweredBeforeSave() const {
  std::lock_guard lock(fLock);
  std::vector<TAnswered> answered;
  for (const auto& [id, mark] : fMarks)
    if (mark.Answered)
      answered.push_back({id, mark.Generation});
  return answered;
}

void TSentMarks::Saved(const std::vector<TAnswered>& aAnswered) {
  std::lock_guard lock(fLock);
  for (const TAnswered& answered : aAnswered)
    if (const auto mark = fMarks.find(answered.ID);
        mark != fMarks.end() && mark->second.Generation == answered.Generation)
      fMarks.erase(mark);
  Rewrite();
}

bool TSentMarks::TakeLeftOver(const std::string& aID) {
  std::lock_guard lock(fLock);
  if (fLeftOvers.erase(aID) == 0)
    return false;
  Rewrite();
  return true;
}

bool TSentMarks::HasLeftOver(const std::string& aID) const {
  std::lock_guard lock(fLock);
  return fLeftOvers.contains(aID);
}

void TSentMarks::Rewrite() {
  std::string text;
  std::size_t lines = 0;
  for (const auto& [id, mark] : fMarks) {
    text += id + "\n";
    ++lines;
  }
  // A session in both sets gets a single line.
  for (const std::string& id : fLeftOvers)
    if (!fMarks.contains(id)) {
      text += id + "\n";
      ++lines;
    }
  // Appending to the file that is replaced now would be lost: the next mark opens the new one.
  fList.reset();
  platform::WriteFileReplacing(fFile, text, kMode);
  // Reached only when the write succeeded; after a failure the old count stands, so the next Mark
  // over the limit tries again.
  fLines = lines;
}

} // namespace quillet::env
