#pragma once

// The HTTP layer's messages on the wire (Boost.Beast) and their conversion to and from the
// handlers' TRequest and TResponse. Only the HTTP layer's own sources include this header, so
// that Beast and Asio stay out of the rest of the code.

#include "http/request.h"
#include "http/response.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace quillet::http {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
namespace ssl = boost::asio::ssl;
using tcp = net::ip::tcp;

using TWireRequest = bhttp::request<bhttp::string_body>;

inline std::string_view View(beast::string_view aText) {
  return {aText.data(), aText.size()};
}

// Every answer the server gives on its own (not the handler's) is built here.
TResponse ErrorAnswer(int aStatus);

// The handler's request for a request read from the wire; aWire's body is taken.
TRequest ToRequest(TWireRequest&& aWire, const std::string& aRemoteIP, bool aSecure);

// What an answer's framing depends on: the request's HTTP version and method, and whether the
// connection is kept for a further request.
struct TAnswerFrame {
  unsigned Version = 11;
  bool Head = false;
  bool KeepAlive = false;
};

// A body of immutable bytes shared with their owner (a file kept in memory): written from
// where they lie, so that an answer costs no copy of the file.
struct TSharedStringBody {
  using value_type = std::shared_ptr<const std::string>;

  static std::uint64_t size(const value_type& aBody) { return aBody->size(); }

  class writer {
  public:
    using const_buffers_type = net::const_buffer;

    template <bool isRequest, class TFields>
    writer(const bhttp::header<isRequest, TFields>&, const value_type& aBody) : fBody(*aBody) {}

    void init(beast::error_code& aError) { aError = {}; }

    boost::optional<std::pair<const_buffers_type, bool>> get(beast::error_code& aError) {
      aError = {};
      return {{net::const_buffer(fBody.data(), fBody.size()), false}};
    }

  private:
    const std::string& fBody;
  };
};

// The message a connection writes: a string body, a file, shared bytes, or no body (HEAD).
using TStringAnswer = bhttp::response<bhttp::string_body>;
using TFileAnswer = bhttp::response<bhttp::file_body>;
using TSharedAnswer = bhttp::response<TSharedStringBody>;
using TEmptyAnswer = bhttp::response<bhttp::empty_body>;
using TAnswer = std::variant<TStringAnswer, TFileAnswer, TSharedAnswer, TEmptyAnswer>;

// The message to write for a response. HEAD gets no body but the length the body would have; a
// status without content (304) gets neither.
// Throws when the response cannot be sent as it stands.
TAnswer WireAnswer(TResponse&& aResponse, const TAnswerFrame& aFrame,
                   const std::string& aServerSoftware);

} // namespace quillet::http
