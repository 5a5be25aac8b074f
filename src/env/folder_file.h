#pragma once

#include "env/environment.h"

#include <filesystem>
#include <string_view>

namespace quillet::env {

// True for a document that names a file directly inside a folder: not empty, no "/", "\", "..",
// NUL, and no leading dot (hidden files, "." and "..").
bool IsPlainFileName(std::string_view aDocument);

// Answers with the file aDocument directly inside aFolder, conditionally (304 for a matching
// "If-Modified-Since"), or with the not-found answer when it is no plain file name or no file.
void ServeFolderFile(const std::filesystem::path& aFolder, std::string_view aDocument,
                     const TEnvironmentRequest& aRequest, http::TResponse& aResponseInfo);

} // namespace quillet::env
