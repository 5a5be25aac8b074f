#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quillet::http {

// One submitted value: a "&"-separated piece of a query string or form body, split at its first
// "=" and then decoded, so that an escaped "=" ("%3D") belongs to the name or value it was in.
// A piece without "=" is a flag: a name alone ("after-login").
struct TParam {
  std::string Name;
  std::string Value;
  bool Flag = false;

  bool operator==(const TParam&) const = default;
};

// The request parameters, parsed once: the pieces of the query string, or of a form body
// followed by the query string, in the order sent, duplicates kept. Values are decoded ("+" is
// a blank, percent-escapes are bytes, the bytes are read as UTF-8, or as Latin-1 when they are
// not valid UTF-8). The front end rewrites pressed buttons among them in place.
class TParams {
public:
  std::vector<TParam>& Items() { return fItems; }
  const std::vector<TParam>& Items() const { return fItems; }
  bool Empty() const { return fItems.empty(); }

  // The value of the first parameter whose name equals aName ignoring case; empty if none (or
  // when it is a flag).
  std::string Value(std::string_view aName) const;
  // True when some parameter has this name (ignoring case), flag or not.
  bool Has(std::string_view aName) const;
  // True when a parameter of this name (ignoring case) came as a flag, or came with "=".
  bool HasFlag(std::string_view aName) const;
  bool HasValue(std::string_view aName) const;

  // Appends the pieces of a query string or form body ("a=1&b=x+y%21").
  void AddEncoded(std::string_view aEncoded);

private:
  const TParam* Find(std::string_view aName) const;

  std::vector<TParam> fItems;
};

// Percent-decoding of one form piece: "+" is a blank, "%XX" a byte; the result is UTF-8.
std::string DecodeFormPiece(std::string_view aPiece);

} // namespace quillet::http
