/*
 * Builds the TLS context for a server from two PEM files, a certificate with its chain and a
 * private key. The certificate is parsed and checked first, then the key, then whether the two
 * belong together, and only after that is a context created and filled. A check that fails throws
 * std::runtime_error with a readable cause, so the caller gets no half-filled context. The OpenSSL
 * objects and files read on the way are held by owning pointers and released on a throw too.
 */
#include "http/tls_context.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace quillet::http {

namespace ssl = boost::asio::ssl;

namespace {

// Mozilla's "intermediate" profile (version 5.7) for TLS 1.2; TLS 1.3 keeps OpenSSL's suites,
// which are the profile's.
constexpr char kIntermediateCiphers[] =
    "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:ECDHE-ECDSA-AES256-GCM-SHA384:"
    "ECDHE-RSA-AES256-GCM-SHA384:ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305:"
    "DHE-RSA-AES128-GCM-SHA256:DHE-RSA-AES256-GCM-SHA384:DHE-RSA-CHACHA20-POLY1305";

// Takes the oldest entry of the thread's OpenSSL error queue, usually the root cause, and drops
// the rest so that a later failure doesn't report a stale one. Call it once per failure: a second
// call finds the queue empty and gives "unknown error".
std::string OpenSslReason() {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0)
    return "unknown error";
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

struct TFileCloser {
  // unique_ptr skips its deleter for a null pointer, so a failed fopen never reaches fclose.
  void operator()(std::FILE* aFile) const { std::fclose(aFile); }
};
struct TX509Free {
  void operator()(X509* aCertificate) const { X509_free(aCertificate); }
};
struct TKeyFree {
  void operator()(EVP_PKEY* aKey) const { EVP_PKEY_free(aKey); }
};
using TCertificate = std::unique_ptr<X509, TX509Free>;
using TKey = std::unique_ptr<EVP_PKEY, TKeyFree>;

std::unique_ptr<std::FILE, TFileCloser> OpenReadable(const std::string& aFile, const char* aWhat) {
  std::unique_ptr<std::FILE, TFileCloser> file(std::fopen(aFile.c_str(), "rb"));
  if (!file)
    throw std::runtime_error(std::string(aWhat) + " \"" + aFile +
                             "\" cannot be read: " + std::strerror(errno));
  return file;
}

std::string TimeText(const ASN1_TIME* aTime) {
  BIO* bio = BIO_new(BIO_s_mem());
  ASN1_TIME_print(bio, aTime);
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio, &data);
  // data points into the BIO's own buffer and isn't null-terminated, so the text is copied by size
  // before BIO_free.
  std::string text(data, static_cast<std::size_t>(size));
  BIO_free(bio);
  return text;
}

// The server's own certificate (the first in the file); it must be valid now.
TCertificate ReadCertificate(const std::string& aFile) {
  auto file = OpenReadable(aFile, "The certificate file");
  TCertificate certificate(PEM_read_X509(file.get(), nullptr, nullptr, nullptr));
  if (!certificate) {
    // The message needs no OpenSSL reason, but entries left in the queue could be blamed on a
    // later TLS call of this thread.
    ERR_clear_error();
    throw std::runtime_error("The certificate file \"" + aFile + "\" holds no PEM certificate");
  }
  // The comparison gives 0 for a time it can't parse; with <= here and >= below, such a
  // certificate is refused.
  if (X509_cmp_current_time(X509_get0_notAfter(certificate.get())) <= 0)
    throw std::runtime_error("The certificate in \"" + aFile + "\" expired on " +
                             TimeText(X509_get0_notAfter(certificate.get())));
  if (X509_cmp_current_time(X509_get0_notBefore(certificate.get())) >= 0)
    throw std::runtime_error("The certificate in \"" + aFile + "\" is not valid before " +
                             TimeText(X509_get0_notBefore(certificate.get())));
  return certificate;
}

// A key file that anyone on the machine may read is no secret: the start is refused.
TKey ReadKey(const std::string& aFile) {
  auto file = OpenReadable(aFile, "The private key file");
  // Asking the open descriptor, not the path, makes the mode that of the very file the key is read
  // from.
  struct stat info {};
  if (::fstat(fileno(file.get()), &info) != 0)
    throw std::runtime_error("The private key file \"" + aFile +
                             "\" cannot be read: " + std::strerror(errno));
  // Only the read bit for others counts: 0644 is refused, 0640 passes.
  if ((info.st_mode & S_IROTH) != 0) {
    // The mask leaves at most four octal digits, so the text with its terminator needs five of the
    // eight bytes.
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
    throw std::runtime_error("The private key file \"" + aFile +
                             "\" may be read by others than its owner and group (mode " + mode +
                             "); allow the owner and group only (chmod 640)");
  }
  TKey key(PEM_read_PrivateKey(file.get(), nullptr, nullptr, nullptr));
  if (!key)
    throw std::runtime_error("The private key file \"" + aFile +
                             "\" holds no PEM private key without password: " + OpenSslReason());
  return key;
}

} // namespace

std::shared_ptr<ssl::context> MakeTlsContext(const std::string& aCertificateFile,
                                             const std::string& aKeyFile) {
  const TCertificate certificate = ReadCertificate(aCertificateFile);
  const TKey key = ReadKey(aKeyFile);
  if (X509_check_private_key(certificate.get(), key.get()) != 1) {
    ERR_clear_error();
    throw std::runtime_error("The private key in \"" + aKeyFile +
                             "\" does not match the certificate in \"" + aCertificateFile + "\"");
  }
  auto context = std::make_shared<ssl::context>(ssl::context::tls_server);
  SSL_CTX* native = context->native_handle();
  SSL_CTX_set_min_proto_version(native, TLS1_2_VERSION);
  SSL_CTX_set_options(native, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION);
  // The DHE suites in the list need Diffie-Hellman parameters; OpenSSL picks them here, and
  // without them those suites could not be negotiated.
  SSL_CTX_set_dh_auto(native, 1);
  // OpenSSL skips names it doesn't know, so this fails only when no suite of the list is usable.
  if (SSL_CTX_set_cipher_list(native, kIntermediateCiphers) != 1)
    throw std::runtime_error("The TLS cipher list is not supported: " + OpenSslReason());
  // Reads the file again, because the certificate parsed above is only the first one and clients
  // need the chain as well.
  if (SSL_CTX_use_certificate_chain_file(native, aCertificateFile.c_str()) != 1)
    throw std::runtime_error("The certificate file \"" + aCertificateFile +
                             "\" cannot be used: " + OpenSslReason());
  // The context takes its own reference to the key, so it outlives the local pointer.
  if (SSL_CTX_use_PrivateKey(native, key.get()) != 1)
    throw std::runtime_error("The private key file \"" + aKeyFile +
                             "\" cannot be used: " + OpenSslReason());
  return context;
}

} // namespace quillet::http
