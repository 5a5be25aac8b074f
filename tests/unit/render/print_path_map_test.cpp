// Windows print paths from NAV mapped to local mounts: longest prefix, case and separators as
// Windows takes them, whole components only, Linux paths untouched, unmapped ones refused.
#include "render/print_path_map.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quillet::render {
namespace {

using testing::HasSubstr;

TEST(PrintPathMap, MapsTheLongestMatchingPrefix) {
  const TPrintPathMap map(R"(\\navsrv\pdf\=/mnt/navpdf/; D:\NAV\PDF = /mnt/navpdf ;)"
                          R"(\\navsrv\pdf\lager\=/mnt/lager/;kaputt;=/leer;D:\=)");
  struct TCase {
    const char* Nav;
    const char* Local;
  } cases[] = {
      {R"(\\navsrv\pdf\LS-1001.pdf)", "/mnt/navpdf/LS-1001.pdf"},
      {R"(\\NAVSRV\PDF\LS-1001.pdf)", "/mnt/navpdf/LS-1001.pdf"},
      {R"(\\navsrv\pdf\lager\2026\LS-1001.pdf)", "/mnt/lager/2026/LS-1001.pdf"},
      {R"(\\navsrv\pdf\Lager\LS-1001.pdf)", "/mnt/lager/LS-1001.pdf"},
      {R"(D:\NAV\PDF\LS-1001.pdf)", "/mnt/navpdf/LS-1001.pdf"},
      {R"(d:/nav/pdf/Unter Ordner/LS 1.pdf)", "/mnt/navpdf/Unter Ordner/LS 1.pdf"},
      {"/srv/pdf/LS-1001.pdf", "/srv/pdf/LS-1001.pdf"}, // Linux form: as it is
      {"LS-1001.pdf", "LS-1001.pdf"},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(map.Map(c.Nav), c.Local) << c.Nav;
}

TEST(PrintPathMap, UnmappedWindowsPathsAreRefusedByName) {
  const TPrintPathMap map(R"(D:\NAV\PDF=/mnt/navpdf)");
  for (const char* path : {R"(D:\NAV\PDFX\LS-1001.pdf)", R"(E:\NAV\PDF\LS-1001.pdf)",
                           R"(\\andere\freigabe\LS-1001.pdf)"}) {
    try {
      map.Map(path);
      ADD_FAILURE() << path << " was mapped";
    } catch (const TPrintPathError& error) {
      EXPECT_THAT(error.what(), HasSubstr(path));
      EXPECT_THAT(error.what(), HasSubstr("PrintPathMap"));
    }
  }
  EXPECT_THROW(TPrintPathMap().Map(R"(C:\a.pdf)"), TPrintPathError);
  // Nothing climbs out of the mapped folder.
  EXPECT_THROW(map.Map(R"(D:\NAV\PDF\..\..\etc\x.pdf)"), TPrintPathError);
}

} // namespace
} // namespace quillet::render
