#pragma once

#include <boost/beast/core/error.hpp>

namespace quillet::http {

// Reports errors of a connection or a listener that are neither the client's ordinary
// behaviour nor our own shutdown.
void Fail(boost::beast::error_code aError, const char* aWhat);

} // namespace quillet::http
