#include "env/sent_marks.h"

#include "platform/file_output.h"
#include "platform/random.h"

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace quillet::env {

TSentMarks::TSentMarks(std::filesystem::path aFolder) : fFolder(std::move(aFolder)) {}

void TSentMarks::Remove(const std::filesystem::path& aFile) {
  std::error_code error;
  std::filesystem::remove(aFile, error);
  if (error)
    throw std::runtime_error("Cannot remove the mark of a sent form " + aFile.string() + ": " +
                             error.message());
}

void TSentMarks::Load(const std::function<bool(const std::string&)>& aKnown) {
  std::error_code error;
  if (!std::filesystem::exists(fFolder, error))
    return;
  std::lock_guard lock(fLock);
  for (const auto& entry : std::filesystem::directory_iterator(fFolder)) {
    const std::filesystem::path& file = entry.path();
    // A leading dot: a mark whose writing was cut short, before it named its session.
    if (!entry.is_regular_file() || file.filename().string().starts_with('.')) {
      Remove(file);
      continue;
    }
    std::ifstream input(file, std::ios::binary);
    const std::string id{std::istreambuf_iterator<char>(input), std::istreambuf_iterator<char>()};
    if (!id.empty() && aKnown(id) && !fLeftOvers.contains(id))
      fLeftOvers.emplace(id, file);
    else
      Remove(file);
  }
}

void TSentMarks::Mark(const std::string& aID) {
  // A name of its own for every mark: the one it replaces goes only once this one is written.
  const std::filesystem::path file = fFolder / platform::GuidToHex(platform::NewGuid());
  std::filesystem::create_directories(fFolder);
  platform::WriteFileReplacing(file, aID, 0600);
  std::filesystem::path replaced;
  {
    std::lock_guard lock(fLock);
    TMark& mark = fMarks[aID];
    replaced = std::exchange(mark.File, file);
    mark.Generation = ++fGeneration;
    mark.Answered = false;
  }
  if (!replaced.empty())
    Remove(replaced);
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
  std::vector<std::filesystem::path> files;
  {
    std::lock_guard lock(fLock);
    for (const TAnswered& answered : aAnswered)
      if (const auto mark = fMarks.find(answered.ID);
          mark != fMarks.end() && mark->second.Generation == answered.Generation) {
        files.push_back(mark->second.File);
        fMarks.erase(mark);
      }
  }
  for (const std::filesystem::path& file : files)
    Remove(file);
}

bool TSentMarks::TakeLeftOver(const std::string& aID) {
  std::filesystem::path file;
  {
    std::lock_guard lock(fLock);
    const auto leftOver = fLeftOvers.find(aID);
    if (leftOver == fLeftOvers.end())
      return false;
    file = leftOver->second;
    fLeftOvers.erase(leftOver);
  }
  Remove(file);
  return true;
}

bool TSentMarks::HasLeftOver(const std::string& aID) const {
  std::lock_guard lock(fLock);
  return fLeftOvers.contains(aID);
}

} // namespace quillet::env
