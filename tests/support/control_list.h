#pragma once

#include "nav/controls.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace quillet::test {

// Appends a control of type T with aName and aCaption to the list NAV would send.
template <class T>
T& AddControl(nav::TDynamicsNAVControls& aControls, const std::string& aName,
              const std::string& aCaption) {
  auto control = std::make_unique<T>();
  control->Name = aName;
  control->Caption = aCaption;
  T& ref = *control;
  aControls.push_back(std::move(control));
  return ref;
}

// The texts stand in aPage in this order.
inline void ExpectInOrder(const std::string& aPage, const std::vector<std::string>& aTexts) {
  std::size_t last = 0;
  for (const auto& text : aTexts) {
    const std::size_t pos = aPage.find(text, last);
    ASSERT_NE(pos, std::string::npos) << text << "\n" << aPage;
    last = pos + text.size();
  }
}

} // namespace quillet::test
