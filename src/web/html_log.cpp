#include "web/html_log.h"

#include "platform/retry_on_interrupt.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <string_view>

namespace quillet::web {

namespace {

// The text with CR LF after every line; lines end at CR, LF or CR LF.
std::string WithCRLF(std::string_view aText) {
  std::string out;
  out.reserve(aText.size() + aText.size() / 16);
  std::size_t i = 0;
  while (i < aText.size()) {
    const auto end = aText.find_first_of("\r\n", i);
    if (end == std::string_view::npos) {
      out.append(aText.substr(i));
      out += "\r\n";
      break;
    }
    out.append(aText.substr(i, end - i));
    out += "\r\n";
    i = end + ((aText[end] == '\r' && end + 1 < aText.size() && aText[end + 1] == '\n') ? 2 : 1);
  }
  return out;
}

} // namespace

std::string HTMLLogTimestamp() {
  const auto now = std::chrono::system_clock::now();
  const auto time = std::chrono::system_clock::to_time_t(now);
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm local{};
  localtime_r(&time, &local);
  char text[80];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d%02d%02d%03d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                static_cast<int>(millis));
  return text;
}

void LogHTML(const std::string& aFolder, const std::string& aContent) {
  // Two pages logged within one millisecond get distinct names: the second one a counter suffix.
  const std::string stamp = HTMLLogTimestamp();
  const std::string content = WithCRLF(aContent);
  for (int attempt = 0;; ++attempt) {
    const std::string name =
        aFolder + stamp + (attempt == 0 ? "" : "-" + std::to_string(attempt)) + ".html";
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) {
        continue;
      }
      throw std::runtime_error("Cannot write the HTML log file \"" + name +
                               "\": " + std::strerror(errno));
    }
    std::size_t written = 0;
    while (written < content.size()) {
      const auto n = platform::RetryOnInterrupt(
          [&] { return ::write(fd, content.data() + written, content.size() - written); });
      if (n < 0) {
        const int error = errno;
        ::close(fd);
        // A cut-off copy would pass for the page as it was sent (a full disk takes none).
        ::unlink(name.c_str());
        throw std::runtime_error("Cannot write the HTML log file \"" + name +
                                 "\": " + std::strerror(error));
      }
      written += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return;
  }
}

} // namespace quillet::web
