/*
 * Scans the stored headers in order; a missing header and an empty one read alike.
 */
#include "http/request.h"

#include "http/ascii.h"

namespace quillet::http {

std::string TRequest::Header(std::string_view aName) const {
  for (const auto& [name, value] : Headers)
    if (EqualsIgnoringCase(name, aName))
      return value;
  return {};
}

} // namespace quillet::http
