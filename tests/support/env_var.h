#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace quillet::test {

// Sets an environment variable for the lifetime of the object and restores it afterwards.
class TScopedEnv {
public:
  TScopedEnv(const char* aName, const char* aValue) : fName(aName) {
    if (const char* old = std::getenv(aName)) {
      fOld = old;
    }
    if (aValue != nullptr) {
      ::setenv(aName, aValue, 1);
    } else {
      ::unsetenv(aName);
    }
  }
  ~TScopedEnv() {
    if (fOld) {
      ::setenv(fName.c_str(), fOld->c_str(), 1);
    } else {
      ::unsetenv(fName.c_str());
    }
  }
  TScopedEnv(const TScopedEnv&) = delete;
  TScopedEnv& operator=(const TScopedEnv&) = delete;

private:
  std::string fName;
  std::optional<std::string> fOld;
};

} // namespace quillet::test
