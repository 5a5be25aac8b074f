// quillet-navsim: NAV's SOAP services with scenario data, for demonstrations and tests.
#include "control.h"
#include "demo_pdf.h"
#include "drop_listener.h"
#include "engine.h"
#include "listener.h"
#include "options.h"
#include "scenario.h"
#include "service.h"

#include <csignal>
#include <exception>
#include <iostream>
#include <thread>

using namespace quillet::navsim;

namespace {

// Blocks the stop signals in every thread, so that only WaitForStop receives them.
sigset_t BlockStopSignals() {
  // Must run before the first thread starts, because a new thread inherits the signal mask of the
  // one that creates it.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  return signals;
}

void WaitForStop(const sigset_t& aSignals) {
  int signal = 0;
  // sigwait needs the signals blocked already. A stop signal that arrives during startup stays
  // pending and ends this wait at once.
  sigwait(&aSignals, &signal);
}

int Run(const TOptions& aOptions) {
  sigset_t signals = BlockStopSignals();
  // The drop mode needs no HTTP and returns before the scenario is read, so a missing scenario
  // file does not matter here.
  if (aOptions.Service.Fault == TFaultMode::Drop) {
    TDropListener listener(aOptions.Port);
    std::cout << "quillet-navsim drops every connection on 127.0.0.1:" << listener.Port()
              << std::endl;
    // Run gets a thread of its own because this one has to wait for the signal. Stop must come
    // before join, which waits until Run returns.
    std::thread worker([&] { listener.Run(); });
    WaitForStop(signals);
    listener.Stop();
    worker.join();
    return 0;
  }

  TScenario scenario = LoadScenario(aOptions.Scenario);
  // Users from the command line replace the scenario's whole list; the two are not merged.
  if (!aOptions.Users.empty())
    scenario.Users = aOptions.Users;
  // LoadScenario has checked the scenario's own references, but this code comes from the command
  // line and is checked here.
  if (!aOptions.StandardApp.empty() && !scenario.Apps.contains(aOptions.StandardApp))
    throw std::runtime_error("--standard-app " + aOptions.StandardApp +
                             " is no app of the scenario");
  TPdfFolder pdfFolder(aOptions.PdfDir);
  WriteDeliveryNotePdf(pdfFolder.Path() / "lieferschein.pdf");

  // Reads scenario.Users, so it must stay above the line that moves the scenario into the engine.
  TAuthenticator authenticator(aOptions.Auth, scenario.Users, aOptions.Keytab);
  TEngine engine(std::move(scenario), pdfFolder.Path().string(), aOptions.StandardApp);
  TService service(engine, aOptions.Service, authenticator);
  TListenerOptions listenerOptions;
  listenerOptions.Port = aOptions.Port;
  listenerOptions.IdleTimeout = aOptions.IdleTimeout;
  listenerOptions.CertificateFile = aOptions.CertificateFile;
  listenerOptions.KeyFile = aOptions.KeyFile;
  // The handler holds references to engine and service. Both are declared before the listener and
  // so are destroyed after it. A control request that HandleControl takes never reaches the
  // service, so it gets no log line from there.
  TListener listener(listenerOptions,
                     [&](const quillet::http::TRequest& aRequest,
                         quillet::http::TResponse& aResponse, TConnectionState& aConnection) {
                       if (aOptions.Control && HandleControl(engine, aRequest, aResponse))
                         return;
                       service.Handle(aRequest, aResponse, aConnection);
                     });
  listener.Start();
  std::cout << "quillet-navsim listening on " << (listener.Tls() ? "https" : "http")
            << "://127.0.0.1:" << listener.Port() << aOptions.Service.BasePath << " (PDF files in "
            << pdfFolder.Path().string() << ")" << std::endl;
  WaitForStop(signals);
  listener.Stop();
  return 0;
}

} // namespace

int main(int argc, char** argv) {
  TOptions options;
  try {
    // Exit code 2 stands for a wrong command line, 1 for a failure while starting or running.
    options = ParseOptions(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::exception& error) {
    std::cerr << "quillet-navsim: " << error.what() << "\n";
    return 2;
  }
  if (options.Help) {
    std::cout << UsageText();
    return 0;
  }
  try {
    return Run(options);
  } catch (const std::exception& error) {
    std::cerr << "quillet-navsim: " << error.what() << "\n";
    return 1;
  }
}
