// The certificate subject made from a subject record, and the way back from
// a name attribute to the program's single-byte text.
//
// Country, province, city, group, department, name, e-mail and description
// become C, ST, L, O, OU, CN, emailAddress and description, in that order.
// The record's bytes are Latin-1 text. Empty fields are left out. A field
// longer than its attribute allows is cut to the allowed length, except the
// country, which is left out instead (a cut country code names another
// country); so is any field whose characters its attribute cannot hold (an
// e-mail address must be ASCII). Thread-safe.
#pragma once

#include <string>

#include "outside/ca/OpenSslPtr.h"
#include "outside/ca/SubjectRecord.h"

namespace tlvv {

// Null only when memory runs out.
X509NamePtr SubjectNameFromRecord(const SSubjectRecord& record);

// An attribute's text as Latin-1; characters beyond Latin-1 become '?'.
// Empty when the attribute is absent or cannot be decoded.
std::string NameAttributeText(const X509_NAME* pName, int nNid);

}  // namespace tlvv
