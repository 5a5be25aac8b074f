#include "support/echoing_nav.h"

namespace quillet::test {

std::string EchoingNav::BaseURL() const {
  return "http://127.0.0.1:" + std::to_string(fServer.Port()) + "/WS/";
}

std::string EchoingNav::Answer(const std::string& aRequest) {
  const std::string envelope =
      R"(<s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/"><s:Body>)";
  std::string status = "200 OK", body;
  if (aRequest.find(":Companies\"") != std::string::npos) {
    body = envelope + R"(<Companies_Result xmlns="urn:microsoft-dynamics-schemas/nav/system/"/>)";
  } else if (aRequest.find(":SessionInit\"") != std::string::npos) {
    const std::size_t from = aRequest.find("<sessionID>");
    const std::size_t to = aRequest.find("</sessionID>");
    body = envelope +
           R"(<SessionInit_Result xmlns="urn:microsoft-dynamics-schemas/codeunit/Handheld">)" +
           aRequest.substr(from, to + 12 - from) + "</SessionInit_Result>";
  } else {
    status = "500 Internal Server Error";
  }
  if (!body.empty())
    body += "</s:Body></s:Envelope>";
  return "HTTP/1.1 " + status + "\r\nContent-Type: text/xml; charset=utf-8\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

} // namespace quillet::test
