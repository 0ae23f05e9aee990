// History entries (versions) of items. Every item's entries are numbered
// 1, 2, 3, ... in the order they were made; label entries take a number too,
// carry the label and point at the contents of the version they label.
// Each entry also has a place on the database-wide timeline, which orders
// entries of different items and lets a project be viewed as of a moment.
// Dates are seconds since the Unix epoch (UTC).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tlvv::vss {

class CSqliteDb;

struct SVersionRow {
    int64_t nSeq = 0;
    int64_t nTimeline = 0;
    int64_t nItemId = 0;
    int32_t nNumber = 0;
    std::string strAction;
    std::string strUser;
    int64_t nDate = 0;
    std::string strComment;
    std::string strLabel;
    std::string strLabelComment;
    bool bIsLabel = false;
    std::optional<int64_t> nContentId;  // files only; absent when not kept
    int64_t nModTime = 0;               // the local file's modification time at check in
};

struct SNewVersion {
    int64_t nItemId = 0;
    std::string strAction;
    std::string strUser;
    int64_t nDate = 0;
    std::string strComment;
    std::string strLabel;
    std::string strLabelComment;
    bool bIsLabel = false;
    std::optional<int64_t> nContentId;
    int64_t nModTime = 0;
};

// The program's clock (platform::Now, which tests can move) as Unix seconds.
int64_t NowUnixSeconds();

// The highest number of an item's entries, labels included; 0 for none.
int32_t LatestNumber(CSqliteDb& db, int64_t nItemId);
std::optional<SVersionRow> FindVersion(CSqliteDb& db, int64_t nItemId, int32_t nNumber);
// The newest entry numbered at most nMaxNumber (0: any) that is not a label.
std::optional<SVersionRow> LatestRealVersion(CSqliteDb& db, int64_t nItemId, int32_t nMaxNumber = 0);
// Appends an entry with the next number and returns that number.
int32_t AppendVersion(CSqliteDb& db, const SNewVersion& entry);
// Entries numbered at most nMaxNumber (0: all), newest first.
std::vector<SVersionRow> ItemHistory(CSqliteDb& db, int64_t nItemId, int32_t nMaxNumber = 0);
// The highest number among entries at or before a timeline place; label
// entries count only with bWithLabels.
std::optional<int32_t> NumberAtTimeline(CSqliteDb& db, int64_t nItemId, int64_t nTimeline, bool bWithLabels);
// The last timeline place whose entry is dated at or before nDate (0: none).
int64_t TimelineAtDate(CSqliteDb& db, int64_t nDate);
// The newest entry of the item carrying a label (without regard to case).
std::optional<SVersionRow> FindLabelEntry(CSqliteDb& db, int64_t nItemId, const std::string& strLabel);
// Copies the entries numbered at most nMaxNumber of one item to another
// (same numbers, dates, timeline places and contents): a branch's history.
void CopyHistory(CSqliteDb& db, int64_t nFromItemId, int64_t nToItemId, int32_t nMaxNumber);
// Drops the contents of every entry but the newest one (items that keep only
// their latest version).
void DropOlderContents(CSqliteDb& db, int64_t nItemId);

}  // namespace tlvv::vss
