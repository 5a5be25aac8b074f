/*
 * Turns the command line into a TOptions in one pass and holds the help text. ParseOptions first
 * picks out the options that take no value, then treats everything else as an option followed by
 * its value, with Number, FaultMode and AuthModeFromText converting the values that are not plain
 * text. Rules that involve two options are checked after the loop, so the order of the arguments
 * does not matter to them. The first problem ends the parsing with an exception, which main prints
 * before it exits with 2. A repeated option replaces its earlier value, except --user, which adds
 * a user.
 */
#include "options.h"

#include <charconv>
#include <stdexcept>

namespace quillet::navsim {

namespace {

// Accepts a value only if from_chars consumes all of it: "80x" stops at the x and is refused, as
// are an empty text, a leading blank or plus sign, and a number too large for long. Both limits
// are inclusive. The callers rely on the range when they narrow the result, so 0 to 65535 is what
// makes the cast to a 16-bit port lossless.
long Number(const std::string& aOption, const std::string& aValue, long aMin, long aMax) {
  long value = 0;
  auto [end, error] = std::from_chars(aValue.data(), aValue.data() + aValue.size(), value);
  if (error != std::errc() || end != aValue.data() + aValue.size() || value < aMin || value > aMax)
    throw std::runtime_error(aOption + " needs a number from " + std::to_string(aMin) + " to " +
                             std::to_string(aMax));
  return value;
}

// The words are matched exactly, including case. "drop" and "dropanswer" take different paths: Run
// in main.cpp answers the first with a separate listener, while the second is carried out per call
// by TService::Answer.
TFaultMode FaultMode(const std::string& aValue) {
  if (aValue == "none")
    return TFaultMode::None;
  if (aValue == "http500")
    return TFaultMode::Http500;
  if (aValue == "soapfault")
    return TFaultMode::SoapFault;
  if (aValue == "unauthorized")
    return TFaultMode::Unauthorized;
  if (aValue == "notxml")
    return TFaultMode::NotXml;
  if (aValue == "drop")
    return TFaultMode::Drop;
  if (aValue == "dropanswer")
    return TFaultMode::DropAnswer;
  throw std::runtime_error("unknown --fault " + aValue + " (see --help)");
}

} // namespace

// The defaults named in this text are written by hand and repeat the initial values in TOptions,
// for example 120000 for its 120 seconds. Change both together.
const char* UsageText() {
  return R"(quillet-navsim: a NAV server for demonstrations and tests. It speaks the SOAP
contract of NAV's system service and of the Handheld codeunit service:
  <base>SystemService                      Companies
  <base><company>/Codeunit/<service>       SessionInit, SessionClose, AppsGet, AppRequest
authenticating the scenario's users with HTTP Basic or Windows authentication (NTLM, and
Kerberos with --keytab).

Options:
  --port N               port to listen on (default 7047; 0 picks a free one)
  --base PATH            base path of the services (default /DynamicsNAV/WS/)
  --scenario FILE        scenario JSON (default demo/navsim-scenario.json)
  --user NAME:PASSWORD   a user; repeat for more; replaces the scenario's users
                         (the password is everything after the first colon, may be empty)
  --standard-app CODE    app every user gets as the standard app after login
  --pdf-dir DIR          folder for the generated PDF files that print controls name as
                         {pdfdir} (default: a private temporary folder, removed at exit)
  --auth MODE            basic (default), negotiate-ntlm (Windows authentication: Negotiate
                         and NTLM offered), ntlm (NTLM alone), negotiate (Negotiate alone,
                         NTLM messages inside it accepted), kerberos (Negotiate alone, NTLM
                         refused); NTLM clients must answer with NTLMv2
  --keytab FILE          accept Kerberos inside Negotiate (modes negotiate-ntlm, negotiate,
                         kerberos) with the service keys of this keytab; the ticket's client
                         principal (user@REALM) is the scenario's user of that name; the
                         replay cache is FILE.rcache
  --tls-cert FILE        serve HTTPS with this PEM certificate (chain) ...
  --tls-key FILE         ... and this PEM private key
  --idle-timeout MS      close a kept connection after this long without a request
                         (default 120000)
  --latency MS           wait this long before answering each call
  --fault KIND           answer with a failure instead: http500 (500 without SOAP body),
                         soapfault (a NAV fault with --fault-text), unauthorized (401 for
                         everyone), notxml (200 with a text that is not XML), drop (close
                         every connection without an answer), dropanswer (read the
                         request, then close the connection without an answer), none
  --fault-operation OP   only for this operation (SessionInit, SessionClose, AppsGet,
                         AppRequest, Companies); not with drop
  --fault-text TEXT      the fault text of --fault soapfault
  --fault-count N        only the first N calls the fault applies to (default: all)
  --control              serve control requests besides NAV's services:
                         POST /navsim/restart forgets every Handheld session, as a restart
                         of the NAV service does (later calls naming one get NAV's fault for
                         an unknown session)
  --help                 this text

One line per call goes to standard error: operation, user, session, status, duration;
and one line per new connection.
Ctrl+C or SIGTERM ends the simulator.
)";
}

TOptions ParseOptions(const std::vector<std::string>& aArguments) {
  TOptions options;
  for (std::size_t i = 0; i < aArguments.size(); ++i) {
    const std::string& option = aArguments[i];
    if (option == "--help" || option == "-h") {
      // Parsing goes on after --help, so a later mistake still wins: "--help --port x" ends with
      // the error, not with the help text.
      options.Help = true;
      continue;
    }
    if (option == "--control") {
      options.Control = true;
      continue;
    }
    // From here on every option needs a value. The last argument has none, so the message has to
    // cover an unknown option as well as a missing value.
    if (i + 1 >= aArguments.size())
      throw std::runtime_error("unknown option or missing value: " + option + " (see --help)");
    // Takes the next argument as the value whatever it looks like, and moves the index so that the
    // loop does not read it as an option.
    const std::string& value = aArguments[++i];
    if (option == "--port")
      options.Port = static_cast<std::uint16_t>(Number(option, value, 0, 65535));
    else if (option == "--base") {
      // TService::Answer cuts the base path off the URI by its length and expects the company or
      // service name right behind it, so the path must start and end with a slash. "nav/ws"
      // becomes "/nav/ws/". An empty value becomes "/", which already satisfies the second check.
      options.Service.BasePath = value;
      if (options.Service.BasePath.empty() || options.Service.BasePath.front() != '/')
        options.Service.BasePath.insert(0, "/");
      if (options.Service.BasePath.back() != '/')
        options.Service.BasePath += '/';
    } else if (option == "--scenario")
      options.Scenario = value;
    else if (option == "--user") {
      // Splits at the first colon, so "anna:a:b" is the user anna with the password "a:b", and
      // "anna:" has an empty password. A colon at position 0 would leave the name empty and is
      // refused. The third member, the user's own standard app, stays empty.
      auto colon = value.find(':');
      if (colon == std::string::npos || colon == 0)
        throw std::runtime_error("--user needs NAME:PASSWORD");
      options.Users.push_back(TUser{value.substr(0, colon), value.substr(colon + 1), {}});
    } else if (option == "--standard-app")
      options.StandardApp = value;
    else if (option == "--pdf-dir")
      options.PdfDir = value;
    else if (option == "--latency")
      options.Service.Latency = std::chrono::milliseconds(Number(option, value, 0, 600000));
    else if (option == "--fault")
      options.Service.Fault = FaultMode(value);
    else if (option == "--fault-operation")
      options.Service.FaultOperation = value;
    else if (option == "--fault-text")
      options.Service.FaultText = value;
    else if (option == "--fault-count")
      options.Service.FaultCount = static_cast<int>(Number(option, value, 0, 1000000));
    else if (option == "--auth")
      options.Auth = AuthModeFromText(value);
    else if (option == "--keytab")
      options.Keytab = value;
    else if (option == "--tls-cert")
      options.CertificateFile = value;
    else if (option == "--tls-key")
      options.KeyFile = value;
    else if (option == "--idle-timeout")
      options.IdleTimeout = std::chrono::milliseconds(Number(option, value, 1, 3600000));
    else
      throw std::runtime_error("unknown option " + option + " (see --help)");
  }
  // A dropped connection is closed before a request is read, so there is no operation to compare
  // with.
  if (options.Service.Fault == TFaultMode::Drop && !options.Service.FaultOperation.empty())
    throw std::runtime_error(
        "--fault drop closes every connection; --fault-operation does not apply");
  // The two sides differ when exactly one of the files is given. An empty value counts as not
  // given.
  if (options.CertificateFile.empty() != options.KeyFile.empty())
    throw std::runtime_error("--tls-cert and --tls-key go together");
  return options;
}

} // namespace quillet::navsim
