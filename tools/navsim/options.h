#pragma once

#include "auth.h"
#include "scenario.h"
#include "service.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillet::navsim {

struct TOptions {
  std::uint16_t Port = 7047;
  std::string Scenario = "demo/navsim-scenario.json";
  std::vector<TUser> Users; // empty: the scenario's users
  std::string StandardApp;  // for every user, instead of the scenario's
  std::string PdfDir;       // empty: a private temporary folder
  TServiceOptions Service;
  TAuthMode Auth = TAuthMode::Basic;
  std::string Keytab;          // Kerberos accepted with this keytab; empty: not
  std::string CertificateFile; // HTTPS with --tls-cert and --tls-key
  std::string KeyFile;
  std::chrono::milliseconds IdleTimeout{std::chrono::seconds(120)};
  bool Control = false; // serve the control requests of control.h
  bool Help = false;
};

// Reads the command line; throws std::runtime_error with a message for the user.
TOptions ParseOptions(const std::vector<std::string>& aArguments);
const char* UsageText();

} // namespace quillet::navsim
