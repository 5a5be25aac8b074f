#pragma once

#include "nalo/project.h"

namespace quillet::host {

// Quillet 1.12.0.
class TProduct : public nalo::TProduct {
public:
  TProduct();
};

// Quillet by Fennick; the process's project (nalo::Project()).
class TProject : public nalo::TProject {
public:
  TProject();
};

} // namespace quillet::host
