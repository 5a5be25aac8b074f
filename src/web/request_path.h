#pragma once

#include "env/environment.h"

#include <string>
#include <string_view>

namespace quillet::web {

// A request path split into the environment name, the middle segments and the document.
struct TURI {
  env::RawUTF8 Env;
  env::TEnvironmentRequestPathArray Path;
  env::RawUTF8 Document;
};

// The canonical form of a request path: a last segment without "." gets a trailing "/".
std::string CanonicalPath(std::string_view aPath);
// Splits a request path (not percent-decoded; segments keep their case).
TURI SplitURI(std::string_view aPath);

} // namespace quillet::web
