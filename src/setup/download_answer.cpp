#include "setup/download_answer.h"

#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace quillet::setup {

namespace {

std::chrono::system_clock::time_point FileTime(const std::filesystem::path& aFile) {
  struct stat info {};
  if (::stat(aFile.c_str(), &info) != 0) {
    throw std::runtime_error("The file \"" + aFile.string() +
                             "\" cannot be read: " + std::strerror(errno));
  }
  return std::chrono::system_clock::from_time_t(info.st_mtime);
}

std::string ReadFileBytes(const std::filesystem::path& aFile) {
  std::ifstream in(aFile, std::ios::binary);
  if (!in) {
    throw std::runtime_error("The file \"" + aFile.string() + "\" cannot be read.");
  }
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) {
    throw std::runtime_error("The file \"" + aFile.string() + "\" cannot be read.");
  }
  return bytes;
}

} // namespace

std::string FormatHttpDate(std::chrono::system_clock::time_point aTime) {
  const std::time_t time = std::chrono::system_clock::to_time_t(aTime);
  std::tm parts{};
  gmtime_r(&time, &parts);
  static constexpr std::array<const char*, 7> days{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr std::array<const char*, 12> months{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%s, %02d %s %04d %02d:%02d:%02d GMT", days[parts.tm_wday],
                parts.tm_mday, months[parts.tm_mon], parts.tm_year + 1900, parts.tm_hour,
                parts.tm_min, parts.tm_sec);
  return buffer;
}

std::optional<std::chrono::system_clock::time_point> ParseHttpDate(std::string_view aText) {
  const std::string text(aText);
  for (const char* format :
       {"%a, %d %b %Y %H:%M:%S GMT", "%A, %d-%b-%y %H:%M:%S GMT", "%a %b %e %H:%M:%S %Y"}) {
    std::tm parts{};
    const char* end = strptime(text.c_str(), format, &parts);
    if (end != nullptr && *end == '\0') {
      return std::chrono::system_clock::from_time_t(timegm(&parts));
    }
  }
  return std::nullopt;
}

void AnswerWithDownload(const http::TRequest& aRequest, http::TResponse& aResponse,
                        const std::filesystem::path& aFile, const std::string& aDownloadName) {
  const auto modified = FileTime(aFile);
  if (const auto since = ParseHttpDate(aRequest.Header("If-Modified-Since"))) {
    const auto distance =
        since.value() > modified ? since.value() - modified : modified - since.value();
    if (distance < std::chrono::seconds(2)) {
      aResponse.SetResponseNo(304);
      aResponse.ContentText.clear();
      return;
    }
  }
  aResponse.ContentText = ReadFileBytes(aFile);
  aResponse.ContentType = http::MimeTypeOf(aFile);
  // Generated text downloads are written in Windows-1252 for Windows terminals.
  if (aResponse.ContentType.rfind("text/", 0) == 0 &&
      aResponse.ContentType.find("charset") == std::string::npos) {
    aResponse.ContentType += "; charset=windows-1252";
  }
  aResponse.ContentDisposition = "attachment; filename=\"" + aDownloadName + "\";";
  aResponse.CustomHeaders.push_back("Last-Modified: " + FormatHttpDate(modified));
}

} // namespace quillet::setup
