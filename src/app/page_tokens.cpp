#include "app/page_tokens.h"

#include "http/response.h"
#include "platform/random.h"

namespace quillet::app {

TPageTokens::TTokenKind TPageTokens::Classify(std::string_view aToken) const {
  if (!fCurrent.empty() && aToken == fCurrent)
    return tkCurrent;
  if (!fPrevious.empty() && aToken == fPrevious)
    return tkPrevious;
  return tkStale;
}

std::string TPageTokens::NewToken() {
  return platform::GuidToHex(platform::NewGuid());
}

void TPageTokens::Record(bool aPostedCurrent, const std::string& aIssued,
                         const http::TResponse& aAnswer) {
  if (aPostedCurrent) {
    fPrevious = fCurrent;
    fPreviousAnswer =
        TAnswer{aAnswer.ResponseNo, aAnswer.Location, aAnswer.ContentType, aAnswer.ContentText};
    fCurrent.clear();
    fCurrentPage.clear();
  }
  const bool page = aAnswer.ResponseNo == 200 && aAnswer.Location.empty() &&
                    !aAnswer.ContentText.empty() && !aAnswer.FileToSend();
  if (page) {
    fCurrent = aIssued;
    fCurrentPage = aAnswer.ContentText;
  }
}

void TPageTokens::RepeatPreviousAnswer(http::TResponse& aResponse) const {
  aResponse.SetResponseNo(fPreviousAnswer.Status);
  aResponse.Location = fPreviousAnswer.Location;
  aResponse.ContentType = fPreviousAnswer.ContentType;
  aResponse.ContentText = fPreviousAnswer.ContentText;
}

} // namespace quillet::app
