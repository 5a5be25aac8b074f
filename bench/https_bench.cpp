// One page load of a terminal over HTTPS (the login page, its style sheet and its sound) with
// kept connections, against the same load with a new connection and TLS handshake for every
// request, and against plain HTTP (a new connection per request, as HTTP answers close). The
// real quillet runs as a child process with a self-signed certificate for 127.0.0.1 made by the
// openssl command; one terminal, and ten at once.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "bench_process.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using quillet::bench::FreePort;
using quillet::bench::TChild;
using quillet::bench::WaitForPort;

class TServer {
public:
  TServer() {
    const fs::path bin = fs::canonical("/proc/self/exe").parent_path().parent_path() / "bin";
    fFolder = fs::temp_directory_path() / ("quillet-https-bench-" + std::to_string(getpid()));
    const fs::path data = fFolder / "appdata/Fennick/QUILLET";
    fs::create_directories(data);
    fs::create_directories(fFolder / "tmp");
    TChild("/usr/bin/openssl",
           {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
            "-days", "2", "-keyout", (data / "quillet.key").string(), "-out",
            (data / "quillet.pem").string(), "-subj", "/CN=127.0.0.1", "-addext",
            "subjectAltName=IP:127.0.0.1"},
           {}, fFolder / "openssl.log")
        .Wait();
    chmod((data / "quillet.key").c_str(), 0600);
    Port = FreePort();
    HttpsPort = FreePort();
    std::ofstream(data / "quillet.ini")
        << "[Common]\nPort=" << Port << "\nServername=127.0.0.1\nHTTPSPort=" << HttpsPort
        << "\nCertificateFile=quillet.pem\nPrivateKeyFile=quillet.key\nEnvironmentCount=1\n"
        << "[Environment1]\nCode=Lager\nNAVWebserviceURI=http://127.0.0.1:9/WS/\n"
        << "NAVWebserviceName=Handheld\nNAVDefaultCompanyName=CRONUS\nAudioOnSpeech=0\n";
    CaFile = data / "quillet.pem";
    fQuillet = std::make_unique<TChild>(
        bin / "quillet", std::vector<std::string>{},
        std::vector<std::string>{"QUILLET_COMMON_APPDATA=" + (fFolder / "appdata").string(),
                                 "TMPDIR=" + (fFolder / "tmp").string()},
        fFolder / "quillet.log");
    if (!WaitForPort(Port) || !WaitForPort(HttpsPort))
      throw std::runtime_error("quillet did not start; see " + fFolder.string());
  }
  ~TServer() {
    fQuillet.reset();
    std::error_code error;
    fs::remove_all(fFolder, error);
  }
  TServer(const TServer&) = delete;
  TServer& operator=(const TServer&) = delete;

  std::uint16_t Port = 0;
  std::uint16_t HttpsPort = 0;
  fs::path CaFile;

private:
  fs::path fFolder;
  std::unique_ptr<TChild> fQuillet;
};

TServer& Server() {
  static TServer server;
  return server;
}

std::size_t Discard(char*, std::size_t aSize, std::size_t aCount, void*) {
  return aSize * aCount;
}

enum EMode { emHttp, emHttpsNewConnections, emHttpsKept };

void BM_PageLoad(benchmark::State& aState, EMode aMode) {
  TServer& server = Server();
  const std::string base = aMode == emHttp
                               ? "http://127.0.0.1:" + std::to_string(server.Port)
                               : "https://127.0.0.1:" + std::to_string(server.HttpsPort);
  std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, Discard);
  curl_easy_setopt(curl.get(), CURLOPT_CAINFO, server.CaFile.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_COOKIEFILE, "");
  // A browser's TLS session cache would save part of a new handshake; a terminal browser that
  // opens a connection per request pays the full one, as here.
  curl_easy_setopt(curl.get(), CURLOPT_SSL_SESSIONID_CACHE, 0L);
  if (aMode == emHttpsNewConnections)
    curl_easy_setopt(curl.get(), CURLOPT_FORBID_REUSE, 1L);
  for (auto _ : aState)
    for (const char* path : {"/Lager/", "/r/style.css", "/r/msg-ready.wav"}) {
      curl_easy_setopt(curl.get(), CURLOPT_URL, (base + path).c_str());
      long status = 0;
      if (curl_easy_perform(curl.get()) == CURLE_OK)
        curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
      if (status != 200) {
        aState.SkipWithError("a request failed");
        return;
      }
    }
  aState.SetItemsProcessed(aState.iterations());
}

BENCHMARK_CAPTURE(BM_PageLoad, Http, emHttp)->UseRealTime()->Threads(1)->Threads(10);
BENCHMARK_CAPTURE(BM_PageLoad, HttpsNewConnections, emHttpsNewConnections)
    ->UseRealTime()
    ->Threads(1)
    ->Threads(10);
BENCHMARK_CAPTURE(BM_PageLoad, HttpsKept, emHttpsKept)->UseRealTime()->Threads(1)->Threads(10);

} // namespace
