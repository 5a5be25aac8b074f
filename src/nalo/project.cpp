/*
 * Keeps the one project of the process in a slot guarded by a mutex, filled by RegisterProject or,
 * failing that, by the first call of Project.
 */
#include "nalo/project.h"

#include <cassert>
#include <mutex>

namespace nalo {

namespace {

struct TProjectSlot {
  std::mutex Mutex;
  std::unique_ptr<TProject> Project;
};

// The local static is made on the first call, so registration from a static initialiser finds it
// ready.
TProjectSlot& Slot() {
  static TProjectSlot slot;
  return slot;
}

} // namespace

TCompanyFennick::TCompanyFennick() {
  fName = "Fennick";
  fCity = "Bremen";
  fEMail = "info@fennick.example";
  fWebsite = "https://www.fennick.example";
  fCopyright = "Copyright (c) 2026 Fennick";
}

TProject::TProject(std::unique_ptr<TProduct> aProduct, std::unique_ptr<TCompany> aCompany)
    : fProduct(std::move(aProduct)), fCompany(std::move(aCompany)) {
  assert(fProduct && fCompany);
}

void RegisterProject(TProjectFactory aFactory) {
  assert(aFactory != nullptr && "RegisterProject needs a project factory");
  TProjectSlot& slot = Slot();
  std::lock_guard lock(slot.Mutex);
  assert(!slot.Project && "the project is registered already");
  // Assertions vanish under NDEBUG; this check then still keeps the first project.
  if (aFactory == nullptr || slot.Project) {
    return;
  }
  // Runs under the lock, so the factory must not call Project or RegisterProject.
  slot.Project = aFactory();
}

const TProject& Project() {
  static const TProject& project = []() -> const TProject& {
    TProjectSlot& slot = Slot();
    std::lock_guard lock(slot.Mutex);
    if (!slot.Project) {
      slot.Project = NewProductProject();
    }
    return *slot.Project;
  }();
  return project;
}

} // namespace nalo
