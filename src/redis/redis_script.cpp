/*
 * Names a script by a digest computed once in the constructor, then builds EVALSHA commands from
 * it. A caller sends the result of Call, passes the reply to Unknown and, if that is true, sends
 * WithText of the same command, which swaps only the first two elements and keeps the keys and
 * arguments.
 */
#include "redis/redis_script.h"

#include "text/hex.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace quillet::redis {

namespace {

std::string Sha1Hex(const std::string& aText) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(aText.data(), aText.size(), digest, &size, EVP_sha1(), nullptr) != 1)
    throw std::runtime_error("SHA-1 failed");
  return text::HexDigits(std::span<const unsigned char>(digest, size), true);
}

} // namespace

// Relies on fText being declared before fDigest: the digest is taken from the filled member, as
// aText has been moved from.
TRedisScript::TRedisScript(std::string aText) : fText(std::move(aText)), fDigest(Sha1Hex(fText)) {}

TRedisCommand TRedisScript::Call(const std::vector<std::string>& aKeys,
                                 const std::vector<std::string>& aArguments) const {
  // The key count tells Redis where keys end: keys a, b and argument x give EVALSHA, digest, 2, a,
  // b, x.
  TRedisCommand command{"EVALSHA", fDigest, std::to_string(aKeys.size())};
  command.insert(command.end(), aKeys.begin(), aKeys.end());
  command.insert(command.end(), aArguments.begin(), aArguments.end());
  return command;
}

bool TRedisScript::Unknown(const TRedisReply& aReply) {
  return aReply.Kind == TRedisReply::rkError && aReply.Text.starts_with("NOSCRIPT");
}

TRedisCommand TRedisScript::WithText(TRedisCommand aCall) const {
  aCall.at(0) = "EVAL";
  aCall.at(1) = fText;
  return aCall;
}

} // namespace quillet::redis
