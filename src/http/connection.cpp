#include "http/connection.h"

#include "http/address_group.h"
#include "http/ascii.h"
#include "http/io_failure.h"
#include "http/listener.h"
#include "http/request_framing.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <functional>
#include <iterator>
#include <limits>
#include <type_traits>
#include <variant>
#include <vector>

namespace quillet::http {

namespace {

// After the response the connection is shut down for sending and what the client still sends
// (an unread body, say) is read and dropped for a short while: closing with unread data would
// reset the connection and could destroy the response before the client has read it.
constexpr std::chrono::seconds kLingerTime{2};
constexpr std::size_t kMaxLingerBytes = 1024 * 1024;
constexpr char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
// The most one read takes, as the HTTP parser's own reads do.
constexpr std::size_t kMaxReadBytes = 65536;

template <class TStream> class TStreamConnection final : public TConnection {
public:
  static constexpr bool kTls = !std::is_same_v<TStream, beast::tcp_stream>;

  TStreamConnection(TListener& aServer, tcp::socket aSocket, std::string aRemoteIP) requires(!kTls)
      : TConnection(aServer, std::move(aRemoteIP)), fStream(std::move(aSocket)) {}
  // aContext: the listener's certificate, shared.
  TStreamConnection(TListener& aServer, tcp::socket aSocket, std::string aRemoteIP,
                    std::shared_ptr<ssl::context> aContext) requires kTls
      : TConnection(aServer, std::move(aRemoteIP)),
        fContext(std::move(aContext)),
        fStream(std::move(aSocket), *fContext) {}

  void Run() override {
    fPhase = EPhase::Reading;
    fServer.StartWaiting(this);
    if constexpr (kTls) {
      fStage = EStage::Handshake;
      Tcp().expires_after(HeadTime());
      fStream.async_handshake(ssl::stream_base::server, [self = Self()](beast::error_code aError) {
        if (aError) {
          // Scanners and clients that distrust the certificate: counted,
          // not logged one by one.
          ++self->fServer.fHandshakeFailures;
          return self->Close();
        }
        self->ReadRequest();
      });
    } else {
      ReadRequest();
    }
  }

  void Abort() override {
    if (fPhase == EPhase::Reading || fPhase == EPhase::Lingering)
      Close();
  }

  bool Silent() override {
    if (fPhase != EPhase::Reading || fStage != EStage::Head || fBuffer.size() != 0)
      return false;
    beast::error_code error;
    return Tcp().socket().available(error) == 0 && !error;
  }

  void Shed() override { Close(); }

private:
  enum class EPhase { Idle, Reading, Handling, Writing, Lingering, Closed };
  // What a reading connection waits for.
  enum class EStage { Handshake, Head, Body };

  std::shared_ptr<TStreamConnection> Self() {
    return std::static_pointer_cast<TStreamConnection>(shared_from_this());
  }
  beast::tcp_stream& Tcp() { return beast::get_lowest_layer(fStream); }

  // The request head has a short deadline of its own, so a client that opens connections and
  // sends nothing is dropped soon; a kept connection waits for its next request shorter still.
  std::chrono::seconds HeadTime() const {
    const auto head = std::min(fServer.fOptions.HeaderTimeout, fServer.fOptions.ReadTimeout);
    return fRequests == 0 ? head : std::min(head, fServer.fOptions.KeepAliveTimeout);
  }

  void ReadRequest() {
    fPhase = EPhase::Reading;
    fStage = EStage::Head;
    fServer.StartWaiting(this);
    fParser.emplace();
    fParser->header_limit(static_cast<std::uint32_t>(std::min<std::size_t>(
        fServer.fOptions.MaxHeaderBytes, std::numeric_limits<std::uint32_t>::max())));
    fParser->body_limit(fServer.fOptions.MaxBodyBytes);
    fLimits = TChunkedLimits(fServer.fOptions.MaxBodyBytes, fServer.fOptions.MaxHeaderBytes);
    fParser->on_chunk_header(fChunkHeader);
    // The buffer holds no more than a head may take (or what the client sent ahead already).
    fBuffer.max_size(std::max(fServer.fOptions.MaxHeaderBytes, fBuffer.size()));
    // The body gets the full read time once the head is in.
    Tcp().expires_after(HeadTime());
    SkipEmptyLines();
  }

  // Reads until the buffer holds something other than empty lines (see LeadingLineEnds), then
  // the head.
  void SkipEmptyLines() {
    fBuffer.consume(LeadingLineEnds(Unparsed()));
    const std::size_t room = beast::read_size(fBuffer, kMaxReadBytes);
    if (fBuffer.size() != 0 || room == 0) {
      bhttp::async_read_header(fStream, fBuffer, *fParser,
                               beast::bind_front_handler(&TStreamConnection::OnHeader, Self()));
      return;
    }
    fStream.async_read_some(fBuffer.prepare(room),
                            [self = Self()](beast::error_code aError, std::size_t aSize) {
                              if (aError)
                                return self->OnReadError(aError);
                              self->fBuffer.commit(aSize);
                              self->SkipEmptyLines();
                            });
  }

  void OnHeader(beast::error_code aError, std::size_t aHeadBytes) {
    if (aError)
      return OnReadError(aError);
    fStage = EStage::Body;
    const TWireRequest& request = fParser->get();
    std::vector<std::string_view> codings;
    for (const auto& field : request)
      if (field.name() == bhttp::field::transfer_encoding)
        codings.push_back(View(field.value()));
    // A body whose end is unknown: reading on would take it for the next request.
    if (!TransferCodingsFrameTheBody(codings))
      return AnswerError(400);
    fHeadFields = static_cast<std::size_t>(std::distance(request.begin(), request.end()));
    fLimits.Start(aHeadBytes);
    if (fParser->is_done())
      return OnBody({}, 0); // no body: nothing more to read
    // Body data leaves the buffer as it is parsed; what stays is one chunk line or the trailer.
    fBuffer.max_size(std::max(fLimits.ReadBufferBound(), fBuffer.size()));
    Tcp().expires_after(fServer.fOptions.ReadTimeout);
    if (request.version() >= 11 &&
        EqualsIgnoringCase(View(request[bhttp::field::expect]), "100-continue")) {
      net::async_write(fStream, net::buffer(kContinue, sizeof(kContinue) - 1),
                       [self = Self()](beast::error_code aError, std::size_t) {
                         if (aError) {
                           Fail(self->fServer.fErrorLog, aError, "write");
                           return self->Close();
                         }
                         self->ReadBody();
                       });
      return;
    }
    ReadBody();
  }

  void ReadBody() {
    bhttp::async_read(fStream, fBuffer, *fParser,
                      beast::bind_front_handler(&TStreamConnection::OnBody, Self()));
  }

  void OnBody(beast::error_code aError, std::size_t) {
    if (aError)
      return OnReadError(aError);
    TWireRequest wire = fParser->release();
    if (!TakeTrailer(wire))
      return AnswerError(431);
    fServer.StopWaiting(this);
    fPhase = EPhase::Handling;
    ++fRequests;
    fKeepAlive = wire.keep_alive() && !fServer.fStopping && (kTls || fServer.fOptions.KeepAlive) &&
                 fRequests < fServer.fOptions.MaxRequestsPerConnection;
    const TAnswerFrame frame{wire.version(), wire.method() == bhttp::verb::head, fKeepAlive};
    std::optional<TRequest> prepared;
    // A quick answer is written at once, under the write deadline.
    if (std::optional<TAnswer> quick =
            fServer.fGate.RespondQuickly(wire, prepared, fRemoteIP, kTls, frame))
      return Send(std::move(*quick));
    Tcp().expires_never();
    // The job keeps the I/O thread running until the answer is queued, so Stop waits for it.
    fServer.fWorkers.Post([self = Self(), wire = std::move(wire), prepared = std::move(prepared),
                           frame, work = net::make_work_guard(*fServer.fIo)]() mutable {
      TAnswer answer = self->fServer.fGate.Respond(std::move(wire), std::move(prepared),
                                                   self->fRemoteIP, kTls, frame);
      // The posted call takes over the job's reference, so that a connection always ends on
      // the I/O thread.
      auto executor = self->fStream.get_executor();
      net::post(executor, [self = std::move(self), answer = std::move(answer)]() mutable {
        self->Send(std::move(answer));
      });
    });
  }

  // The trailer's fields, counted against the header limit, are dropped: a recipient may do so,
  // and no handler should take a field sent after the body for one of the head. False when the
  // trailer is too large.
  bool TakeTrailer(TWireRequest& aWire) const {
    std::size_t index = 0;
    std::size_t trailerBytes = 0;
    for (auto field = aWire.begin(); field != aWire.end();) {
      if (index++ < fHeadFields) {
        ++field;
        continue;
      }
      trailerBytes += field->name_string().size() + field->value().size() + 4; // ": ", CR LF
      field = aWire.erase(field);
    }
    return fLimits.Trailer(trailerBytes);
  }

  // What the buffer holds and the parser has not taken yet.
  std::string_view Unparsed() const {
    const auto data = fBuffer.data();
    return {static_cast<const char*>(data.data()), data.size()};
  }

  void OnReadError(beast::error_code aError) {
    if (aError == bhttp::error::header_limit)
      return AnswerError(431);
    if (aError == bhttp::error::body_limit)
      return AnswerError(413);
    // Only a chunk line too long for its extensions or a trailer too long fills the buffer.
    if (aError == bhttp::error::buffer_overflow)
      return AnswerError(fStage == EStage::Body && !IsTrailerRest(Unparsed()) ? 413 : 431);
    if (aError == bhttp::error::end_of_stream || aError == bhttp::error::partial_message ||
        aError == beast::error::timeout || aError == net::error::operation_aborted ||
        aError == ssl::error::stream_truncated)
      return Close(); // the client left, was too slow, or the server stops
    if (aError.category() == bhttp::make_error_code(bhttp::error::bad_version).category())
      return AnswerError(400); // a request that does not parse
    Fail(fServer.fErrorLog, aError, "read");
    Close();
  }

  void AnswerError(int aStatus) {
    fServer.StopWaiting(this);
    fPhase = EPhase::Handling;
    fKeepAlive = false;
    Tcp().expires_never();
    Send(WireAnswer(ErrorAnswer(aStatus), TAnswerFrame{}, fServer.fOptions.ServerSoftware));
  }

  // The connection writes one answer at a time; it and its serializer live here until written.
  void Send(TAnswer&& aAnswer) {
    fServer.StopWaiting(this);
    fPhase = EPhase::Writing;
    std::visit(
        [this](auto& aMessage) {
          using TBody = typename std::decay_t<decltype(aMessage)>::body_type;
          WriteSome(fSerializer.emplace<bhttp::response_serializer<TBody>>(aMessage));
        },
        fAnswer.emplace(std::move(aAnswer)));
  }

  // Written piece by piece, each with its own deadline: a large file to a slow terminal may
  // take long, a client that stops reading may not.
  template <class TBody> void WriteSome(bhttp::response_serializer<TBody>& aSerializer) {
    Tcp().expires_after(fServer.fOptions.ReadTimeout);
    bhttp::async_write_some(fStream, aSerializer,
                            [self = Self(), &aSerializer](beast::error_code aError, std::size_t) {
                              if (aError) {
                                Fail(self->fServer.fErrorLog, aError, "write");
                                return self->Close();
                              }
                              if (!aSerializer.is_done())
                                return self->WriteSome(aSerializer);
                              // The answer is out: its file, if any, is closed now.
                              self->fSerializer.template emplace<std::monostate>();
                              self->fAnswer.reset();
                              self->Finish();
                            });
  }

  void Finish() {
    if (fKeepAlive && !fServer.fStopping)
      return ReadRequest();
    if constexpr (kTls) {
      // The TLS close: our close_notify, then the client's, within the linger time.
      fPhase = EPhase::Lingering;
      if (fServer.fStopping)
        return Close();
      Tcp().expires_after(kLingerTime);
      fStream.async_shutdown([self = Self()](beast::error_code) { self->Close(); });
    } else {
      // A client that has sent nothing beyond its request is done with the connection: closing
      // at once cannot reset it. Anything more (a pipelined request) is drained first.
      beast::error_code error;
      if (fBuffer.size() == 0 && Tcp().socket().available(error) == 0 && !error)
        return Close();
      Linger();
    }
  }

  void Linger() {
    fPhase = EPhase::Lingering;
    beast::error_code ignored;
    Tcp().socket().shutdown(tcp::socket::shutdown_send, ignored);
    if (fServer.fStopping)
      return Close();
    Tcp().expires_after(kLingerTime);
    LingerRead();
  }

  void LingerRead() {
    Tcp().async_read_some(net::buffer(fScratch),
                          [self = Self()](beast::error_code aError, std::size_t aSize) {
                            self->fLingered += aSize;
                            if (aError || self->fLingered > kMaxLingerBytes)
                              return self->Close();
                            self->LingerRead();
                          });
  }

  void Close() {
    fPhase = EPhase::Closed;
    Tcp().close();
    // The descriptor is free: the slot is too.
    fServer.Release(this);
  }

  std::shared_ptr<ssl::context> fContext; // TLS only
  TStream fStream;
  EPhase fPhase = EPhase::Idle;
  EStage fStage = EStage::Handshake;
  beast::flat_buffer fBuffer;
  std::optional<bhttp::request_parser<bhttp::string_body>> fParser;
  // A chunked body's extensions and trailer count against the limits (request_framing.h).
  TChunkedLimits fLimits{0, 0};
  // The parser keeps a reference to it, so it lives as long as the connection.
  std::function<void(std::uint64_t, beast::string_view, beast::error_code&)> fChunkHeader =
      [this](std::uint64_t aSize, beast::string_view aExtensions, beast::error_code& aError) {
        if (!fLimits.Chunk(aSize, aExtensions.size()))
          aError = bhttp::error::body_limit;
      };
  std::size_t fHeadFields = 0; // fields of the head; the ones after them are the trailer
  std::array<char, 4096> fScratch{};
  std::size_t fLingered = 0;
  std::size_t fRequests = 0;      // requests read on this connection
  bool fKeepAlive = false;        // whether the answer being written keeps the connection
  std::optional<TAnswer> fAnswer; // the answer being written
  std::variant<std::monostate, bhttp::response_serializer<bhttp::string_body>,
               bhttp::response_serializer<bhttp::file_body>,
               bhttp::response_serializer<TSharedStringBody>,
               bhttp::response_serializer<bhttp::empty_body>>
      fSerializer;
};

} // namespace

TConnection::TConnection(TListener& aListener, std::string aRemoteIP)
    : fServer(aListener), fRemoteIP(std::move(aRemoteIP)), fGroup(AddressGroup(fRemoteIP)) {
  fServer.Register(this);
}

TConnection::~TConnection() {
  fServer.Release(this);
}

void TConnection::Start(TListener& aListener, tcp::socket aSocket, std::string aRemoteIP,
                        std::shared_ptr<ssl::context> aTls) {
  if (aTls)
    std::make_shared<TStreamConnection<beast::ssl_stream<beast::tcp_stream>>>(
        aListener, std::move(aSocket), std::move(aRemoteIP), std::move(aTls))
        ->Run();
  else
    std::make_shared<TStreamConnection<beast::tcp_stream>>(aListener, std::move(aSocket),
                                                           std::move(aRemoteIP))
        ->Run();
}

} // namespace quillet::http
