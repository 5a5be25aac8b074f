#pragma once

#include "nalo/version.h"

#include <memory>
#include <string>

namespace nalo {

// What a product is called and which version it is. Products derive from this class and
// fill the fields in their constructor; the base leaves everything empty.
class TProduct {
public:
  TProduct() = default;
  virtual ~TProduct() = default;
  TProduct(const TProduct&) = delete;
  TProduct& operator=(const TProduct&) = delete;

  const std::string& Name() const { return fName; }
  const std::string& Shortname() const { return fShortname; }
  // Upper-case name used in folder names.
  const std::string& NormalizeName() const { return fNormalizeName; }
  const TVersion& Version() const { return fVersion; }
  const std::string& EMail() const { return fEMail; }
  const std::string& Website() const { return fWebsite; }
  // "Quillet 1.12.0"
  std::string NameAndVersion() const { return fName + " " + fVersion.AsPrettyString(); }

protected:
  std::string fName;
  std::string fShortname;
  std::string fNormalizeName;
  TVersion fVersion;
  std::string fEMail;
  std::string fWebsite;
};

// The maker of a product. Name is used in folder names, so it has no blanks or slashes.
class TCompany {
public:
  TCompany() = default;
  virtual ~TCompany() = default;
  TCompany(const TCompany&) = delete;
  TCompany& operator=(const TCompany&) = delete;

  const std::string& Name() const { return fName; }
  const std::string& City() const { return fCity; }
  const std::string& EMail() const { return fEMail; }
  const std::string& Website() const { return fWebsite; }
  const std::string& Copyright() const { return fCopyright; }

protected:
  std::string fName;
  std::string fCity;
  std::string fEMail;
  std::string fWebsite;
  std::string fCopyright;
};

class TCompanyFennick : public TCompany {
public:
  TCompanyFennick();
};

// The product and its maker; one instance per process (see Project()).
class TProject {
public:
  virtual ~TProject() = default;
  TProject(const TProject&) = delete;
  TProject& operator=(const TProject&) = delete;

  const TProduct& Product() const { return *fProduct; }
  const TCompany& Company() const { return *fCompany; }

protected:
  // Products pass their own product object; the maker is Fennick unless a product says otherwise.
  explicit TProject(std::unique_ptr<TProduct> aProduct,
                    std::unique_ptr<TCompany> aCompany = std::make_unique<TCompanyFennick>());

private:
  // Declared in this order so that the company is destroyed before the product.
  std::unique_ptr<TProduct> fProduct;
  std::unique_ptr<TCompany> fCompany;
};

using TProjectFactory = std::unique_ptr<TProject> (*)();

// Creates the process's project. Registering twice or without a factory is a programming
// error (an assertion); when a project exists already nothing is created.
void RegisterProject(TProjectFactory aFactory);

// The process's project. When nothing has been registered yet, the product's own project
// (NewProductProject) is registered on first use, so the identity never depends on the order
// in which static objects are initialised.
const TProject& Project();

// Defined once by the product (host/projectdef.cpp): creates its project.
std::unique_ptr<TProject> NewProductProject();

} // namespace nalo
