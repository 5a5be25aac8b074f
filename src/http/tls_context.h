#pragma once

// Included by the listener's source files only: it brings in OpenSSL through Boost.Asio.
#include <boost/asio/ssl/context.hpp>

#include <memory>
#include <string>

namespace quillet::http {

// The server side of TLS for the HTTPS listener: TLS 1.2 and 1.3 only, with the cipher list of
// the "intermediate" profile of Mozilla's server-side TLS guide, the certificate chain of
// aCertificateFile (PEM: the server's certificate, then its chain) and the key of aKeyFile (PEM).
// Throws std::runtime_error naming the file and the cause when a file is missing or unreadable,
// the key file may be read by others than its owner and group, the certificate has expired or is
// not valid yet, or key and certificate do not belong together.
std::shared_ptr<boost::asio::ssl::context> MakeTlsContext(const std::string& aCertificateFile,
                                                          const std::string& aKeyFile);

} // namespace quillet::http
