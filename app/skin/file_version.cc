#include "app/skin/file_version.h"

#ifndef CORVALA_FILE_VERSION
#define CORVALA_FILE_VERSION "2.0.12.0"
#endif

namespace corvala::skin {

const char* file_version() { return CORVALA_FILE_VERSION; }

CString CutFileVersion(const CString& version) {
  const int dot = version.ReverseFind('.');
  return dot < 0 ? version : version.Left(dot);
}

}  // namespace corvala::skin

// The program carries its version in the build rather than in a resource
// block, so there is no translation table to look through: the value is
// the one the build stamped.
CString GetFileVersionString() { return corvala::skin::CutFileVersion(corvala::skin::file_version()); }
