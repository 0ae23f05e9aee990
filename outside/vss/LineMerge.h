// Three-way merge of text by lines: the changes from a common base to
// "ours" and to "theirs" are combined; where both changed the same lines
// differently, the result holds both versions between conflict markers:
//
//   <<<<<<< <ours label>
//   ...our lines...
//   =======
//   ...their lines...
//   >>>>>>> <theirs label>
//
// Lines compare without their line break, so a file whose line breaks were
// converted does not conflict with itself. Pure function; thread-safe.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tlvv::vss {

struct SMergeResult {
    bool bMerged = false;   // false: too large or too different to merge at all
    size_t nConflicts = 0;  // conflicting regions marked in strText
    std::string strText;
};

// Inputs beyond this size, or differences beyond a fixed amount of work, are
// not merged (bMerged false): the caller treats that as a conflict.
constexpr size_t kMaxMergeSize = 64u << 20;

SMergeResult MergeLines(std::string_view strBase, std::string_view strOurs, std::string_view strTheirs,
                        std::string_view strOursLabel, std::string_view strTheirsLabel);

}  // namespace tlvv::vss
