/*
 * Builds the project object, with the product's names and version, behind a factory function in
 * namespace nalo.
 */
#include "host/projectdef.h"

namespace quillet::host {

TProduct::TProduct() {
  fName = "Quillet";
  fShortname = "Quillet";
  // Part of the data folder's path in the service definition; a change moves that folder.
  fNormalizeName = "QUILLET";
  fVersion = nalo::TVersion::Parse("1.12.0");
}

TProject::TProject() : nalo::TProject(std::make_unique<TProduct>()) {}

} // namespace quillet::host

namespace nalo {

std::unique_ptr<TProject> NewProductProject() {
  return std::make_unique<quillet::host::TProject>();
}

} // namespace nalo
