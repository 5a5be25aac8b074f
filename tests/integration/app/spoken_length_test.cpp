#include "app_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace quillet::app::test {
namespace {

// The number of audio samples of the prompt the login page speaks (8-bit mono: one byte each).
std::size_t SpokenPromptSamples(const Quillet& aServer) {
  Terminal terminal(aServer);
  const HttpAnswer page = terminal.Get("/Lager/");
  const std::string marker = "<source src=\"";
  const std::size_t from = page.Body.find(marker);
  EXPECT_NE(from, std::string::npos) << "the login page speaks no prompt";
  if (from == std::string::npos)
    return 0;
  const std::size_t start = from + marker.size();
  const std::string source = page.Body.substr(start, page.Body.find('"', start) - start);
  const HttpAnswer audio = terminal.Get(source);
  EXPECT_EQ(audio.Status, 200) << source;
  EXPECT_EQ(audio.Body.substr(0, 4), "RIFF");
  return audio.Body.size() < 44 ? 0 : audio.Body.size() - 44;
}

// SpeechMaxCharacters reaches the speech: "Bitte Benutzername eingeben." spoken up to 5
// characters is "Bitte" alone, a fraction of the whole prompt.
TEST(SpokenLength, TextsAreSpokenUpToSpeechMaxCharacters) {
  NavSim nav;
  std::size_t whole = 0;
  {
    Quillet server(nav.BaseURL());
    whole = SpokenPromptSamples(server);
  }
  Quillet limited(nav.BaseURL(), "SpeechMaxCharacters=5");
  const std::size_t cut = SpokenPromptSamples(limited);
  EXPECT_GT(cut, 800u); // a word, not silence
  EXPECT_LT(cut * 2, whole);
}

} // namespace
} // namespace quillet::app::test
