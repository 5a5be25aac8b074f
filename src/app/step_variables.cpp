/*
 * Maps request parameters to NAV variables one for one, so a flag still takes up its position in
 * the list.
 */
#include "app/step_variables.h"

#include "http/params.h"

namespace quillet::app {

nav::Variables StepVariables(const http::TParams& aParams) {
  nav::Variables variables;
  variables.reserve(aParams.Items().size());
  for (const http::TParam& param : aParams.Items())
    variables.push_back(param.Flag ? nav::Variable{} : nav::Variable{param.Name, param.Value});
  return variables;
}

} // namespace quillet::app
