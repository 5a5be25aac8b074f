#pragma once

#include <string>

namespace quillet::nav {

enum class TDynamicsNAVWebservice { dnwsSystemService, dnwsHandheld };
using enum TDynamicsNAVWebservice;

// Makes aBaseURI end in "/" (an empty one becomes "/"), in place.
void NormalizeWebserviceURI(std::string& aBaseURI);

// The endpoint URL of a service: "<base>SystemService" or "<base><company>/Codeunit/<name>".
// The values go in as they are, without URL escaping (a company name with blanks is
// configured escaped). aBaseURI is normalised in place first.
std::string WebserviceURL(TDynamicsNAVWebservice aService, std::string& aBaseURI,
                          const std::string& aName, const std::string& aCompany);

} // namespace quillet::nav
