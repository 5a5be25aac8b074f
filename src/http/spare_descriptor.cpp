/*
 * Opens and closes a reserve descriptor on /dev/null; fFd is negative while none is held.
 */
#include "http/spare_descriptor.h"

#include <fcntl.h>
#include <unistd.h>

namespace quillet::http {

void TSpareDescriptor::Take() {
  if (fFd < 0)
    fFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

void TSpareDescriptor::Release() {
  if (fFd >= 0)
    ::close(fFd);
  fFd = -1;
}

} // namespace quillet::http
