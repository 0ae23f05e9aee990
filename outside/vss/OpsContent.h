// Members that read contents out to the caller's disk: Get (a file, or a
// project's files into a folder, recursively on request) and IsDifferent.
#pragma once

#include <cstdint>
#include <string>

#include "outside/vss/ItemRef.h"

namespace tlvv::vss {

// strLocal: the file (or, for a project, folder) to write; empty means the
// user's working folder; an existing folder given for a file receives the
// file under its own name. On return strLocal holds the path written.
void GetItem(CVssSession& session, const SItemRef& ref, std::string& strLocal, int32_t iFlags);

// Writes the contents a file reference reads to strPath, converting line
// breaks of text files and setting the file time as iFlags say.
void WriteFileVersion(CVssSession& session, const SItemRef& ref, const SResolvedItem& resolved,
                      const std::string& strPath, int32_t iFlags);

bool IsDifferent(CVssSession& session, const SItemRef& ref, const std::string& strLocal);

}  // namespace tlvv::vss
