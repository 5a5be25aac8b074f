#include "env/session.h"

#include "config/ini_file.h"
#include "platform/file_output.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <ctime>
#include <stdexcept>

namespace quillet::env {
namespace {

constexpr const char* cCommonSection = "Common";

// Reads exactly aDigits decimal digits at aPos.
bool ReadNumber(std::string_view aText, std::size_t aPos, std::size_t aDigits, int& aValue) {
  if (aPos + aDigits > aText.size())
    return false;
  for (std::size_t i = aPos; i < aPos + aDigits; ++i)
    if (aText[i] < '0' || aText[i] > '9')
      return false;
  std::from_chars(aText.data() + aPos, aText.data() + aPos + aDigits, aValue);
  return true;
}

bool Matches(std::string_view aText, std::string_view aPattern) {
  if (aText.size() != aPattern.size())
    return false;
  for (std::size_t i = 0; i < aText.size(); ++i) {
    const bool digit = aText[i] >= '0' && aText[i] <= '9';
    if (aPattern[i] == '9' ? !digit : aText[i] != aPattern[i])
      return false;
  }
  return true;
}

std::optional<TDateTime> LocalTime(int aYear, int aMonth, int aDay, int aHour, int aMinute,
                                   int aSecond) {
  std::tm tm{};
  tm.tm_year = aYear - 1900;
  tm.tm_mon = aMonth - 1;
  tm.tm_mday = aDay;
  tm.tm_hour = aHour;
  tm.tm_min = aMinute;
  tm.tm_sec = aSecond;
  tm.tm_isdst = -1;
  std::tm check = tm;
  const std::time_t time = std::mktime(&check);
  // mktime moves impossible dates (31 April) along; such texts are not dates.
  if (time == static_cast<std::time_t>(-1) || check.tm_mday != aDay || check.tm_mon != aMonth - 1 ||
      check.tm_year != aYear - 1900 || aHour > 23 || aMinute > 59 || aSecond > 59)
    return std::nullopt;
  return std::chrono::system_clock::from_time_t(time);
}

// Session files hold NAV credentials: readable by the owner only, and replaced in one step so that
// a failed save leaves the previous file.
void WriteFileAtomically(const std::filesystem::path& aFileName, const std::string& aContent) {
  try {
    platform::WriteFileReplacing(aFileName, aContent, 0600);
  } catch (const std::runtime_error& e) {
    throw TSessionSaveError("Cannot save the session file " + aFileName.string() + ": " + e.what());
  }
}

} // namespace

std::string DateTimeToText(TDateTime aTime) {
  const std::time_t time = std::chrono::system_clock::to_time_t(aTime);
  std::tm tm{};
  localtime_r(&time, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
  return text;
}

std::optional<TDateTime> TextToDateTime(std::string_view aText) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (Matches(aText, "9999-99-99 99:99:99") || Matches(aText, "9999-99-99")) {
    ReadNumber(aText, 0, 4, year);
    ReadNumber(aText, 5, 2, month);
    ReadNumber(aText, 8, 2, day);
    if (aText.size() > 10) {
      ReadNumber(aText, 11, 2, hour);
      ReadNumber(aText, 14, 2, minute);
      ReadNumber(aText, 17, 2, second);
    }
    return LocalTime(year, month, day, hour, minute, second);
  }
  if (Matches(aText, "99.99.9999 99:99:99") || Matches(aText, "99.99.9999")) {
    ReadNumber(aText, 0, 2, day);
    ReadNumber(aText, 3, 2, month);
    ReadNumber(aText, 6, 4, year);
    if (aText.size() > 10) {
      ReadNumber(aText, 11, 2, hour);
      ReadNumber(aText, 14, 2, minute);
      ReadNumber(aText, 17, 2, second);
    }
    return LocalTime(year, month, day, hour, minute, second);
  }
  return std::nullopt;
}

TSession::TSession() : fCreatedAt(std::chrono::system_clock::now()) {}

std::string TSession::ID() const {
  std::lock_guard lock(fLock);
  return fID;
}

void TSession::SetID(std::string aID) {
  std::lock_guard lock(fLock);
  fID = std::move(aID);
}

TDateTime TSession::CreatedAt() const {
  std::lock_guard lock(fLock);
  return fCreatedAt;
}

void TSession::SetCreatedAt(TDateTime aCreatedAt) {
  std::lock_guard lock(fLock);
  fCreatedAt = aCreatedAt;
}

void TSession::Load(const config::TIniFile& aIniFile, std::string_view aSection) {
  std::lock_guard lock(fLock);
  DoLoad(aIniFile, aSection);
}

void TSession::Save(config::TIniFile& aIniFile, std::string_view aSection) const {
  std::lock_guard lock(fLock);
  DoSave(aIniFile, aSection);
}

void TSession::DoLoad(const config::TIniFile& aIniFile, std::string_view aSection) {
  fID = aIniFile.ReadString(aSection, "ID", "");
  fCreatedAt = TextToDateTime(aIniFile.ReadString(aSection, "CreatedAt", ""))
                   .value_or(std::chrono::system_clock::now());
}

void TSession::DoSave(config::TIniFile& aIniFile, std::string_view aSection) const {
  aIniFile.WriteString(aSection, "ID", fID);
  aIniFile.WriteString(aSection, "CreatedAt", DateTimeToText(fCreatedAt));
}

void TSessions::Clear() {
  std::lock_guard lock(fLock);
  fItems.clear();
}

std::shared_ptr<TSession> TSessions::Find(std::string_view aID) const {
  if (aID.empty())
    return nullptr;
  std::lock_guard lock(fLock);
  for (const auto& session : fItems)
    if (session->ID() == aID)
      return session;
  return nullptr;
}

void TSessions::Add(std::shared_ptr<TSession> aSession) {
  std::lock_guard lock(fLock);
  fItems.push_back(std::move(aSession));
}

void TSessions::DeleteOldSessions(TDateTime aNow) {
  const TDateTime limit = aNow - MaxAge - std::chrono::milliseconds(1);
  std::lock_guard lock(fLock);
  std::erase_if(fItems, [&](const auto& aSession) { return aSession->CreatedAt() < limit; });
}

void TSessions::MakeRoom(std::size_t aLimit) {
  std::lock_guard lock(fLock);
  if (fItems.size() < aLimit)
    return;
  std::size_t surplus = fItems.size() - aLimit + 1;
  std::erase_if(fItems, [&](const auto& aSession) {
    if (surplus == 0 || !aSession->Disposable())
      return false;
    --surplus;
    return true;
  });
}

std::size_t TSessions::Count() const {
  std::lock_guard lock(fLock);
  return fItems.size();
}

std::vector<std::shared_ptr<TSession>> TSessions::Items() const {
  std::lock_guard lock(fLock);
  return fItems;
}

void TSessions::Load(const std::filesystem::path& aFileName) {
  std::error_code error;
  if (!std::filesystem::exists(aFileName, error))
    return;
  const config::TIniFile file(aFileName.string());
  std::lock_guard lock(fLock);
  const int count = std::clamp(file.ReadInteger(cCommonSection, "Count", 0), 0, MaxLoadedSessions);
  for (int i = 0; i < count; ++i) {
    std::shared_ptr<TSession> session = NewSession();
    session->Load(file, "Session" + std::to_string(i));
    fItems.push_back(std::move(session));
  }
}

void TSessions::Save(const std::filesystem::path& aFileName) const {
  std::lock_guard saving(fSaveLock);
  config::TIniFile file;
  {
    std::lock_guard lock(fLock);
    file.WriteInteger(cCommonSection, "Count", static_cast<int>(fItems.size()));
    for (std::size_t i = 0; i < fItems.size(); ++i)
      fItems[i]->Save(file, "Session" + std::to_string(i));
  }
  WriteFileAtomically(aFileName, file.ToText());
}

} // namespace quillet::env
