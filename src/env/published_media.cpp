/*
 * Publishes spoken prompts and QR codes by handing Publish the parts that identify the output and
 * a callback that makes its bytes, needed only when no file of that name is held.
 */
#include "env/published_media.h"

#include "media/qr_code.h"
#include "media/speech.h"
#include "text/encoding.h"

#include <memory>
#include <stdexcept>

namespace quillet::env {

namespace {

constexpr int kQRCodePixels = 200;

TGeneratedContent Shared(std::vector<std::byte> aBytes) {
  return std::make_shared<const std::vector<std::byte>>(std::move(aBytes));
}

} // namespace

std::string PublishSpeech(TGeneratedFiles& aFiles, const std::string& aTextUtf8) {
  // The voice is one of the parts, so the same text in another voice gets a file of its own.
  const TPublishedFile published =
      aFiles.Publish({"speech", media::SpeechVoice(), text::BytesToUtf8(aTextUtf8)}, ".wav",
                     [&] { return media::SpeakToWav(aTextUtf8); });
  if (published.Reused)
    media::NoteSpokenFileReused();
  return published.URL;
}

TPublishedFile PublishQRCodeImage(TGeneratedFiles& aFiles, const std::string& aData,
                                  bool aCredentials) {
  return aFiles.Publish(
      {"qr-image", aData}, ".jpg",
      [&] { return Shared(media::QRCodeJPEGFile(aData, kQRCodePixels, kQRCodePixels)); },
      aCredentials);
}

TPublishedFile PublishQRCodeSheet(TGeneratedFiles& aFiles, const std::string& aTitle,
                                  const std::string& aData, const std::string& aSubject,
                                  bool aCredentials) {
  // Made outside the store's write: a sheet that cannot be saved only loses its link.
  TGeneratedContent sheet;
  const auto make = [&] {
    sheet = Shared(media::QRCodePDFFile(aTitle, aData, aSubject));
    return sheet;
  };
  try {
    return aFiles.Publish({"qr-sheet", aTitle, aData, aSubject}, ".pdf", make, aCredentials);
  } catch (const std::runtime_error&) {
    // The callback leaves its result in sheet, which tells the two failures apart: without bytes
    // the making failed and the error goes on to the caller, with bytes it was the storing.
    if (!sheet || sheet->empty())
      throw; // the code or the document set-up failed
    return {};
  }
}

} // namespace quillet::env
