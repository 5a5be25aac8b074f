#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility> // before Boost.Asio, whose headers use std::exchange without it

namespace quillet::test {

// A client connection to 127.0.0.1 that stays open between requests, plain or over TLS, for
// tests of what happens to open connections. Every call throws when the peer fails or is silent
// for longer than the time-out.
class TKeptConnection {
public:
  struct TAnswer {
    int Status = 0;
    std::string Body;
  };

  // Plain TCP.
  explicit TKeptConnection(std::uint16_t aPort);
  // TLS, with the server's certificate verified against aCaFile; the handshake is done.
  TKeptConnection(std::uint16_t aPort, const std::filesystem::path& aCaFile);
  ~TKeptConnection();
  TKeptConnection(const TKeptConnection&) = delete;
  TKeptConnection& operator=(const TKeptConnection&) = delete;

  void Send(const std::string& aBytes);
  // Reads one answer.
  TAnswer Read(std::chrono::seconds aTimeout = std::chrono::seconds(10));
  // Whether anything arrives (or the peer closes) within aWait.
  bool Readable(std::chrono::milliseconds aWait);
  // The serial number of the server's certificate in hex; TLS only.
  std::string PeerSerial() const;

private:
  class TImpl;
  std::unique_ptr<TImpl> fImpl;
};

} // namespace quillet::test
