/*
 * Merges three texts line by line. Each text is split into lines that keep their breaks, and every
 * line becomes a small integer shared across all three texts. CLineDiff then matches base lines to
 * "ours" and to "theirs". MergeLines walks the three texts together: it copies lines kept on all
 * sides and, between such anchors, takes whichever side changed or marks a conflict. COutput
 * builds the result text. A diff that runs past its work budget throws STooComplex, which
 * MergeLines turns into an unmerged result.
 */
#include "outside/vss/LineMerge.h"

#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/TextTrim.h"

namespace tlvv::vss {

namespace {

// Work budget of one diff, in inner-loop steps.
constexpr int64_t kMaxDiffWork = 200'000'000;

// Thrown by CLineDiff::Spend once a single diff has used kMaxDiffWork steps; it is caught only in
// MergeLines.
struct STooComplex {};

// Lines with their line breaks.
std::vector<std::string_view> SplitLines(std::string_view strText) {
    std::vector<std::string_view> vecLines;
    size_t nStart = 0;
    for (size_t i = 0; i < strText.size(); ++i) {
        const char c = strText[i];
        // A break is "\n", or a "\r" not followed by "\n", so "\r\n" stays one break. Example:
        // "a\r\nb\rc" gives "a\r\n", "b\r" and the final "c". Empty text gives no lines.
        if (c == '\n' || (c == '\r' && (i + 1 == strText.size() || strText[i + 1] != '\n'))) {
            vecLines.push_back(strText.substr(nStart, i + 1 - nStart));
            nStart = i + 1;
        }
    }
    if (nStart < strText.size()) {
        vecLines.push_back(strText.substr(nStart));
    }
    return vecLines;
}

// Key under which lines compare: what platform::TrimLineEnd leaves of the line. The tests rely on
// "a\r\n" and "a\n" comparing equal.
std::string_view Content(std::string_view strLine) {
    platform::TrimLineEnd(strLine);
    return strLine;
}

// Shortest-edit-script matching (divide and conquer on the middle snake):
// fills pMatch[i] with the index in b matched to a[i], or -1.
class CLineDiff {
public:
    // The whole diff runs in the constructor, so the object lives only for that statement.
    // vecMatch starts as all -1, so every base line left unmatched reads as removed.
    CLineDiff(const std::vector<int>& a, const std::vector<int>& b, std::vector<int>& vecMatch)
        : m_a(a), m_b(b), m_vecMatch(vecMatch) {
        m_vecMatch.assign(a.size(), -1);
        Compare(0, static_cast<int>(a.size()), 0, static_cast<int>(b.size()));
    }

private:
    // Matches the common prefix and suffix directly. It then splits what is left at a point Bisect
    // finds on a shortest edit path and recurses on both halves, so matched indices rise in both a
    // and b. Example: a = [1,2,3] and b = [1,4,3] match 1 and 3 here, leaving [2] against [4],
    // which has no split.
    void Compare(int aLo, int aHi, int bLo, int bHi) {
        while (aLo < aHi && bLo < bHi && m_a[aLo] == m_b[bLo]) {
            m_vecMatch[aLo++] = bLo++;
        }
        while (aHi > aLo && bHi > bLo && m_a[aHi - 1] == m_b[bHi - 1]) {
            m_vecMatch[--aHi] = --bHi;
        }
        if (aLo == aHi || bLo == bHi) {
            return;
        }
        const auto [x, y] = Bisect(aLo, aHi, bLo, bHi);
        // A split at either corner would recurse on the same ranges forever, so the range ends
        // here with its lines unmatched.
        if ((x == aLo && y == bLo) || (x == aHi && y == bHi)) {
            return;  // no split found: the ranges have nothing in common
        }
        Compare(aLo, x, bLo, y);
        Compare(x, aHi, y, bHi);
    }

    // A point on a shortest edit path through the ranges, roughly halfway.
    std::pair<int, int> Bisect(int aLo, int aHi, int bLo, int bHi) {
        // v1[k] holds the furthest x the forward search reached on diagonal k = x - y, and v2[k]
        // does the same searching back from the end. Both are shifted by nOffset so that negative
        // diagonals index from 0.
        const int n = aHi - aLo;
        const int m = bHi - bLo;
        const int nMaxD = (n + m + 1) / 2;
        const int nOffset = nMaxD;
        const int nLength = 2 * nMaxD + 2;
        std::vector<int> v1(static_cast<size_t>(nLength), -1);
        std::vector<int> v2(static_cast<size_t>(nLength), -1);
        v1[static_cast<size_t>(nOffset + 1)] = 0;
        v2[static_cast<size_t>(nOffset + 1)] = 0;
        const int nDelta = n - m;
        // With an odd nDelta the two searches can first overlap during a forward step, and with an
        // even one during a reverse step. Only that direction tests for overlap.
        const bool bFront = (nDelta % 2) != 0;
        int k1Start = 0, k1End = 0, k2Start = 0, k2End = 0;
        auto A = [&](int i) { return m_a[static_cast<size_t>(aLo + i)]; };
        auto B = [&](int j) { return m_b[static_cast<size_t>(bLo + j)]; };
        for (int d = 0; d < nMaxD; ++d) {
            // k1Start and k1End skip diagonals whose path already ran past the right or bottom
            // edge, so later rounds stop extending them.
            for (int k1 = -d + k1Start; k1 <= d - k1End; k1 += 2) {
                const int k1Off = nOffset + k1;
                // Moves down from diagonal k+1 when that got further, else right from k-1, which
                // adds one to x. At k = -d only k+1 exists, and at k = d only k-1.
                int x1 = (k1 == -d || (k1 != d && v1[k1Off - 1] < v1[k1Off + 1])) ? v1[k1Off + 1]
                                                                                  : v1[k1Off - 1] + 1;
                int y1 = x1 - k1;
                while (x1 < n && y1 < m && A(x1) == B(y1)) {
                    ++x1;
                    ++y1;
                    Spend();
                }
                v1[k1Off] = x1;
                Spend();
                if (x1 > n) {
                    k1End += 2;
                } else if (y1 > m) {
                    k1Start += 2;
                } else if (bFront) {
                    const int k2Off = nOffset + nDelta - k1;
                    // The reverse path on the opposite diagonal covers x from n - v2 up to n. If
                    // the forward x reaches it, the paths overlap and this point lies on a
                    // shortest path.
                    if (k2Off >= 0 && k2Off < nLength && v2[k2Off] != -1 && x1 >= n - v2[k2Off]) {
                        return {aLo + x1, bLo + y1};
                    }
                }
            }
            for (int k2 = -d + k2Start; k2 <= d - k2End; k2 += 2) {
                const int k2Off = nOffset + k2;
                int x2 = (k2 == -d || (k2 != d && v2[k2Off - 1] < v2[k2Off + 1])) ? v2[k2Off + 1]
                                                                                  : v2[k2Off - 1] + 1;
                int y2 = x2 - k2;
                // x2 counts lines taken from the back, so A(n - x2 - 1) is the next line toward
                // the front.
                while (x2 < n && y2 < m && A(n - x2 - 1) == B(m - y2 - 1)) {
                    ++x2;
                    ++y2;
                    Spend();
                }
                v2[k2Off] = x2;
                Spend();
                if (x2 > n) {
                    k2End += 2;
                } else if (y2 > m) {
                    k2Start += 2;
                } else if (!bFront) {
                    const int k1Off = nOffset + nDelta - k2;
                    if (k1Off >= 0 && k1Off < nLength && v1[k1Off] != -1) {
                        const int x1 = v1[k1Off];
                        // Recovers y on the forward diagonal k1 = k1Off - nOffset, that is y1 = x1
                        // - k1.
                        const int y1 = nOffset + x1 - k1Off;
                        if (x1 >= n - x2) {
                            return {aLo + x1, bLo + y1};
                        }
                    }
                }
            }
        }
        // Reached only when no overlap turns up within nMaxD rounds; Compare reads this corner as
        // no split.
        return {aLo, bLo};
    }

    // Counts each snake step and each diagonal visited. The count belongs to one CLineDiff, so
    // each of the two diffs in MergeLines gets the full budget.
    void Spend() {
        if (++m_nWork > kMaxDiffWork) {
            throw STooComplex{};
        }
    }

    const std::vector<int>& m_a;
    const std::vector<int>& m_b;
    std::vector<int>& m_vecMatch;
    int64_t m_nWork = 0;
};

class COutput {
public:
    explicit COutput(std::string_view strEol) : m_strEol(strEol) {}
    // Appends the line as stored, break included. A line without a break stays open, and the next
    // Line or Marker first adds m_strEol. Example: a conflict where ours ends in "x" with no break
    // yields "x\n=======". An open line at the very end stays unterminated.
    void Line(std::string_view strLine) {
        EndOpenLine();
        m_strText.append(strLine);
        m_bOpen = strLine.empty() || (strLine.back() != '\n' && strLine.back() != '\r');
    }
    void Marker(std::string_view strMarker) {
        EndOpenLine();
        m_strText.append(strMarker);
        m_strText.append(m_strEol);
    }
    std::string Take() { return std::move(m_strText); }

private:
    void EndOpenLine() {
        if (m_bOpen) {
            m_strText.append(m_strEol);
            m_bOpen = false;
        }
    }
    // Views the caller's string, which must outlive the object; MergeLines passes a literal.
    std::string_view m_strEol;
    std::string m_strText;
    bool m_bOpen = false;
};

// Same length and same ids in order; two empty ranges count as the same, so an empty region equals
// an empty base region.
bool SameLines(const std::vector<int>& x, size_t xLo, size_t xHi, const std::vector<int>& y, size_t yLo,
               size_t yHi) {
    if (xHi - xLo != yHi - yLo) {
        return false;
    }
    for (size_t i = 0; i < xHi - xLo; ++i) {
        if (x[xLo + i] != y[yLo + i]) {
            return false;
        }
    }
    return true;
}

}  // namespace

SMergeResult MergeLines(std::string_view strBase, std::string_view strOurs, std::string_view strTheirs,
                        std::string_view strOursLabel, std::string_view strTheirsLabel) {
    SMergeResult result;
    if (strBase.size() > kMaxMergeSize || strOurs.size() > kMaxMergeSize ||
        strTheirs.size() > kMaxMergeSize) {
        return result;
    }
    const std::vector<std::string_view> base = SplitLines(strBase);
    const std::vector<std::string_view> ours = SplitLines(strOurs);
    const std::vector<std::string_view> theirs = SplitLines(strTheirs);

    // Lines become small numbers: equal content, equal number.
    std::unordered_map<std::string_view, int> mapIds;
    auto ids = [&](const std::vector<std::string_view>& lines) {
        std::vector<int> vecIds;
        vecIds.reserve(lines.size());
        for (const std::string_view line : lines) {
            // emplace leaves an existing entry alone, so repeated content gets its first id. New
            // content gets the map's size from before insertion, giving 0, 1, 2 in order of first
            // appearance. One map serves all three texts, so ids compare across them.
            vecIds.push_back(mapIds.emplace(Content(line), static_cast<int>(mapIds.size())).first->second);
        }
        return vecIds;
    };
    const std::vector<int> baseIds = ids(base);
    const std::vector<int> oursIds = ids(ours);
    const std::vector<int> theirsIds = ids(theirs);

    std::vector<int> matchOurs;
    std::vector<int> matchTheirs;
    try {
        CLineDiff(baseIds, oursIds, matchOurs);
        CLineDiff(baseIds, theirsIds, matchTheirs);
    } catch (const STooComplex&) {
        return result;
    }

    // Breaks added after open lines and after markers are "\r\n" when ours holds any "\r\n", and
    // "\n" otherwise.
    const std::string_view strEol = strOurs.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
    COutput out(strEol);
    auto emit = [&](const std::vector<std::string_view>& lines, size_t nLo, size_t nHi) {
        for (size_t i = nLo; i < nHi; ++i) {
            out.Line(lines[i]);
        }
    };
    // i, a and b are the next unhandled line in base, ours and theirs.
    size_t i = 0, a = 0, b = 0;
    const size_t nBase = base.size();
    for (;;) {
        // A base line matched to the current line of both sides is unchanged. Ours' copy is
        // emitted, so its line break wins.
        if (i < nBase && matchOurs[i] == static_cast<int>(a) && matchTheirs[i] == static_cast<int>(b)) {
            out.Line(ours[a]);
            ++i, ++a, ++b;
            continue;
        }
        size_t j = i;
        // j is the next base line both sides kept. ours [a, aEnd) and theirs [b, bEnd) are what
        // each side has in place of base [i, j). When j is at the end, both regions run to the end
        // of their texts.
        while (j < nBase && (matchOurs[j] < 0 || matchTheirs[j] < 0)) {
            ++j;
        }
        const size_t aEnd = j < nBase ? static_cast<size_t>(matchOurs[j]) : ours.size();
        const size_t bEnd = j < nBase ? static_cast<size_t>(matchTheirs[j]) : theirs.size();
        if (i == j && a == aEnd && b == bEnd) {
            break;  // at the end: nothing left on any side
        }
        // If ours left the region as in base, theirs' version is taken. If theirs left it, or both
        // made the same change, ours' is taken. Otherwise it is a conflict. Example: base "a b c",
        // ours "a ours c", theirs "a theirs c" give i=1, j=2 and one conflict, and then "c" is
        // emitted.
        const bool bOursSame = SameLines(oursIds, a, aEnd, baseIds, i, j);
        const bool bTheirsSame = SameLines(theirsIds, b, bEnd, baseIds, i, j);
        if (bOursSame) {
            emit(theirs, b, bEnd);
        } else if (bTheirsSame || SameLines(oursIds, a, aEnd, theirsIds, b, bEnd)) {
            emit(ours, a, aEnd);
        } else {
            ++result.nConflicts;
            out.Marker(std::string("<<<<<<< ") + std::string(strOursLabel));
            emit(ours, a, aEnd);
            out.Marker("=======");
            emit(theirs, b, bEnd);
            out.Marker(std::string(">>>>>>> ") + std::string(strTheirsLabel));
        }
        i = j, a = aEnd, b = bEnd;
    }
    result.bMerged = true;
    result.strText = out.Take();
    return result;
}

}  // namespace tlvv::vss
