/*
 * Writes unexpected connection and listener errors to standard error and drops the expected ones
 * silently.
 */
#include "http/io_failure.h"

#include "http/wire_message.h"

#include <iostream>

namespace quillet::http {

void Fail(beast::error_code aError, const char* aWhat) {
  // stream_truncated arises when a peer drops a TLS connection without sending close_notify first.
  if (aError == net::error::operation_aborted || aError == net::error::eof ||
      aError == beast::error::timeout || aError == net::error::connection_reset ||
      aError == net::error::broken_pipe || aError == net::error::not_connected ||
      aError == bhttp::error::end_of_stream || aError == ssl::error::stream_truncated)
    return;
  std::cerr << "HTTP server, " << aWhat << ": " << aError.message() << std::endl;
}

} // namespace quillet::http
