#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quillet::http {

// The request parameters: one "name=value" line per "&"-separated piece of the query string,
// or of a form body followed by the query string. Values are decoded ("+" is a blank,
// percent-escapes are bytes, the bytes are read as UTF-8, or as Latin-1 when they are not
// valid UTF-8). The lines are mutable: the front end rewrites button lines in place.
class TParams {
public:
  std::vector<std::string>& Lines() { return fLines; }
  const std::vector<std::string>& Lines() const { return fLines; }
  void Add(std::string aLine) { fLines.push_back(std::move(aLine)); }

  // The text after "=" of the first line whose name equals aName ignoring case; empty if none.
  std::string Value(std::string_view aName) const;
  // True when some line has this name (ignoring case).
  bool Has(std::string_view aName) const;

  // Appends the pieces of a query string or form body ("a=1&b=x+y%21").
  void AddEncoded(std::string_view aEncoded);

private:
  std::vector<std::string> fLines;
};

// Percent-decoding of one form piece: "+" is a blank, "%XX" a byte; the result is UTF-8.
std::string DecodeFormPiece(std::string_view aPiece);

} // namespace quillet::http
