// Writes the systemd unit that "quillet /install" would write for the program at a given path.
// The Debian package ships this output as its unit, so the package and the "/install" switch
// share one source: the service definition and SystemdUnitText().
#include "host/handheld_windows_service.h"
#include "platform/file_output.h"
#include "platform/systemd_service_controller.h"

#include <exception>
#include <filesystem>
#include <iostream>
#include <string>

namespace {

using quillet::host::THandheldWindowsService;

// The product's service, installed as another program than the running one.
class TInstalledService : public THandheldWindowsService {
public:
  explicit TInstalledService(std::string aExecutablePath)
      : THandheldWindowsService(DefaultServiceOptions()),
        fExecutablePath(std::move(aExecutablePath)) {}

protected:
  std::string ExecutablePath() const override { return fExecutablePath; }

private:
  std::string fExecutablePath;
};

} // namespace

// quillet-service-unit <program path> <folder>: writes <folder>/<service name>.service.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: quillet-service-unit <installed program> <output folder>\n";
    return 2;
  }
  try {
    const TInstalledService service(argv[1]);
    const quillet::platform::TServiceDefinition definition = service.Definition();
    const std::filesystem::path unitFile =
        std::filesystem::path(argv[2]) / (definition.Name + ".service");
    std::filesystem::create_directories(unitFile.parent_path());
    quillet::platform::WriteFileReplacing(unitFile, quillet::platform::SystemdUnitText(definition),
                                          0644);
  } catch (const std::exception& e) {
    std::cerr << "quillet-service-unit: " << e.what() << '\n';
    return 1;
  }
  return 0;
}
