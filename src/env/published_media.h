#pragma once

#include "env/generated_files.h"

#include <string>

// Spoken prompts and QR codes published as generated files, named by what they show: the same
// prompt or code again reuses its file.
namespace quillet::env {

// The URL of aTextUtf8 spoken with the configured voice into a WAV file. Throws
// std::runtime_error when synthesis or the store fails.
std::string PublishSpeech(TGeneratedFiles& aFiles, const std::string& aTextUtf8);

// The URL of a 200 x 200 QR code JPEG of aData. aCredentials: the code holds credentials and gets
// their short lifetime. Throws std::runtime_error.
TPublishedFile PublishQRCodeImage(TGeneratedFiles& aFiles, const std::string& aData,
                                  bool aCredentials);

// A printable PDF sheet of aData with the title above and the subject below the code; nothing
// published (empty URL) when the sheet could not be made or stored, so that a page leaves its
// link out. Errors of the code and of the document set-up throw std::runtime_error.
TPublishedFile PublishQRCodeSheet(TGeneratedFiles& aFiles, const std::string& aTitle,
                                  const std::string& aData, const std::string& aSubject,
                                  bool aCredentials);

} // namespace quillet::env
