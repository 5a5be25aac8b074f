/*
 * Holds one client connection to a local server across several requests, with TLS as an option.
 * The Boost types stay behind TImpl, which owns the socket, the TLS layer and the read buffer. The
 * constructor connects and, when given a CA file, completes the handshake before it returns; after
 * that, Send and Read choose the TLS stream whenever it exists. Read and Readable share the
 * buffer, because reading one answer can already pull in bytes of the next.
 */
#include "support/kept_connection.h"

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/x509.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <optional>
#include <stdexcept>

namespace quillet::test {

namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
namespace http = boost::beast::http;
using tcp = net::ip::tcp;

class TKeptConnection::TImpl {
public:
  explicit TImpl(std::uint16_t aPort) : fSocket(fIo) {
    fSocket.connect({net::ip::address_v4::loopback(), aPort});
  }

  void StartTls(const std::filesystem::path& aCaFile) {
    fContext.emplace(ssl::context::tls_client);
    fContext->load_verify_file(aCaFile.string());
    // Without this mode the handshake would succeed with a certificate that the CA file does not
    // vouch for.
    fContext->set_verify_mode(ssl::verify_peer);
    fTls.emplace(fSocket, *fContext);
    WithTimeout(std::chrono::seconds(10), [this] { fTls->handshake(ssl::stream_base::client); });
  }

  // Blocking calls that give up after aTimeout (the socket's receive time-out).
  template <class TCall> void WithTimeout(std::chrono::seconds aTimeout, TCall&& aCall) {
    const timeval limit{static_cast<time_t>(aTimeout.count()), 0};
    ::setsockopt(fSocket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    aCall();
  }

  net::io_context fIo;
  tcp::socket fSocket;
  std::optional<ssl::context> fContext;
  // The stream refers to fSocket and does not own it. Members are destroyed in reverse order, so
  // it has to be declared after the socket.
  std::optional<ssl::stream<tcp::socket&>> fTls;
  boost::beast::flat_buffer fBuffer;
};

TKeptConnection::TKeptConnection(std::uint16_t aPort) : fImpl(std::make_unique<TImpl>(aPort)) {}

TKeptConnection::TKeptConnection(std::uint16_t aPort, const std::filesystem::path& aCaFile)
    : TKeptConnection(aPort) {
  fImpl->StartTls(aCaFile);
}

// Defined here because unique_ptr needs the complete TImpl to delete it, and the header just
// declares that class.
TKeptConnection::~TKeptConnection() = default;

void TKeptConnection::Send(const std::string& aBytes) {
  if (fImpl->fTls)
    net::write(*fImpl->fTls, net::buffer(aBytes));
  else
    net::write(fImpl->fSocket, net::buffer(aBytes));
}

TKeptConnection::TAnswer TKeptConnection::Read(std::chrono::seconds aTimeout) {
  http::response<http::string_body> answer;
  fImpl->WithTimeout(aTimeout, [&] {
    if (fImpl->fTls)
      http::read(*fImpl->fTls, fImpl->fBuffer, answer);
    else
      http::read(fImpl->fSocket, fImpl->fBuffer, answer);
  });
  // An error status such as 503 is returned like any other; exceptions are left to failures of the
  // connection or the parser.
  return {static_cast<int>(answer.result_int()), answer.body()};
}

bool TKeptConnection::Readable(std::chrono::milliseconds aWait) {
  // poll sees what still waits in the kernel. Bytes already taken into the buffer, or decrypted
  // and held by OpenSSL, would go unnoticed without this check.
  if (fImpl->fBuffer.size() > 0 || (fImpl->fTls && SSL_pending(fImpl->fTls->native_handle()) > 0))
    return true;
  pollfd entry{fImpl->fSocket.native_handle(), POLLIN, 0};
  return ::poll(&entry, 1, static_cast<int>(aWait.count())) > 0;
}

std::string TKeptConnection::PeerSerial() const {
  if (!fImpl->fTls)
    throw std::logic_error("PeerSerial needs a TLS connection");
  // This call adds a reference to the certificate, which X509_free below gives back. The serial
  // number taken from it is borrowed and must not be freed.
  X509* certificate = SSL_get1_peer_certificate(fImpl->fTls->native_handle());
  if (certificate == nullptr)
    throw std::runtime_error("the server presented no certificate");
  BIGNUM* number = ASN1_INTEGER_to_BN(X509_get0_serialNumber(certificate), nullptr);
  char* hex = BN_bn2hex(number);
  // Copied before OpenSSL's own string is released. A serial number of 4096 reads "1000".
  std::string serial(hex);
  OPENSSL_free(hex);
  BN_free(number);
  X509_free(certificate);
  return serial;
}

} // namespace quillet::test
