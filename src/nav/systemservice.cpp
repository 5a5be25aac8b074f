/*
 * Sends the parameterless Companies request and turns the checked answer's return_value elements
 * into a list.
 */
#include "nav/systemservice.h"

namespace quillet::nav {

Companies_Result SystemService_Port::Companies() {
  TSoapRequest request("Companies", kSystemServiceNamespace);
  // A fault or refused login throws here, so an empty result still means the call succeeded.
  TSoapAnswer answer(fCall(std::string(kCompaniesSoapAction), request.Finish()),
                     kSystemServiceNamespace);
  Companies_Result companies;
  for (pugi::xml_node item :
       ChildElements(answer.Wrapper(), "return_value", kSystemServiceNamespace))
    companies.push_back(ElementText(item));
  return companies;
}

} // namespace quillet::nav
