#pragma once

#include <chrono>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>

// Names of the files the server generates for pages (spoken texts, QR images and sheets).
namespace quillet::media {

// A name for what the parts describe: 32 upper-case hexadecimal digits plus aExtension (given
// with its dot). The digits are an HMAC-SHA-256 of the parts, keyed with a secret drawn when the
// server starts, so the same content gets the same name during a run, and a name reveals
// nothing of its content (a login-data code holds a password).
std::string GeneratedFileName(std::initializer_list<std::string_view> aParts,
                              std::string_view aExtension);

// True when aFile already exists as a regular file; its modification time is then set to now
// (unless it was set in the last few seconds), so that the sweep of generated files leaves it its
// full lifetime. A file under a generated
// name is complete once it exists: it is written to a temporary name and renamed into place.
bool ReuseGeneratedFile(const std::filesystem::path& aFile);

} // namespace quillet::media
