#pragma once

namespace quillet::http {

// One descriptor held back for the moment the process runs out of them: giving it up lets the
// listener accept a waiting connection to answer it 503 instead of leaving it in the backlog.
class TSpareDescriptor {
public:
  TSpareDescriptor() { Take(); }
  ~TSpareDescriptor() { Release(); }
  TSpareDescriptor(const TSpareDescriptor&) = delete;
  TSpareDescriptor& operator=(const TSpareDescriptor&) = delete;

  void Take();
  void Release();

private:
  int fFd = -1;
};

} // namespace quillet::http
