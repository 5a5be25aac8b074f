#pragma once

#include "redis/redis_client.h"

#include <string>
#include <vector>

namespace quillet::redis {

// A Lua script Redis runs by its SHA-1 digest (EVALSHA), so that each call sends only its keys
// and arguments. A Redis that does not know the script yet (just started, or its script cache
// was flushed) answers NOSCRIPT without running it; the call is then sent once more with the
// script's text (EVAL), which also makes Redis keep it.
class TRedisScript {
public:
  explicit TRedisScript(std::string aText);

  const std::string& Text() const { return fText; }
  const std::string& Digest() const { return fDigest; }

  // The EVALSHA command for these keys and arguments.
  TRedisCommand Call(const std::vector<std::string>& aKeys,
                     const std::vector<std::string>& aArguments) const;
  // Whether aReply says that Redis does not know the script.
  static bool Unknown(const TRedisReply& aReply);
  // aCall (made by Call) with the script's text in place of its digest.
  TRedisCommand WithText(TRedisCommand aCall) const;

private:
  std::string fText;
  std::string fDigest; // 40 lower-case hex digits, as Redis names a script
};

} // namespace quillet::redis
