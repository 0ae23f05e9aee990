/*
 * Reads item history and turns version selectors into version references. HistoryOf lists a file's
 * versions, or gathers a project's own entries together with those of its files and (on request)
 * its readable sub-projects through CollectProject, then sorts them newest first. SelectVersion
 * dispatches on the selector's kind to ByNumber, ByDate or, for text, a number, a label (ByLabel)
 * or a date, in that order. Every selector ends in ViewAt, which builds a version-view SItemRef.
 * The public members each open a read snapshot, resolve the reference and check read rights in the
 * item's project before doing anything else.
 */
#include "outside/vss/OpsHistory.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <limits>

#include "outside/vss/SqliteDb.h"
#include "outside/vss/VssErrors.h"
#include "platform/AutomationDate.h"

namespace tlvv::vss {

namespace {

// A file entry's reference carries only its version number. A project entry also keeps its
// timeline, so the reference shows the project's children as they were at that moment.
SItemRef EntryRef(const SItemRef& ref, bool bFile, const SVersionRow& row) {
    SItemRef entryRef;
    entryRef.nLinkId = ref.nLinkId;
    entryRef.nVersion = row.nNumber;
    entryRef.nTimeline = bFile ? 0 : row.nTimeline;
    entryRef.bVersionView = true;
    return entryRef;
}

void AddEntries(std::vector<SHistoryEntry>& vecOut, const SItemRef& ref, bool bFile,
                std::vector<SVersionRow> vecRows, int64_t nTimelineLimit) {
    for (SVersionRow& row : vecRows) {
        // A limit of 0 means no limit. Otherwise, when a project is viewed as of a past timeline,
        // the entries that came after that moment are left out.
        if (nTimelineLimit == 0 || row.nTimeline <= nTimelineLimit) {
            SItemRef entryRef = EntryRef(ref, bFile, row);
            vecOut.push_back(SHistoryEntry{std::move(row), entryRef});
        }
    }
}

void CollectProject(CVssSession& session, const SItemRef& ref, const SResolvedItem& project, int32_t iFlags,
                    std::vector<SHistoryEntry>& vecOut, int nDepth) {
    if (nDepth > kMaxDepth) {
        throw CVssError(kVssErrDatabaseDamaged, "the project tree is too deep");
    }
    CSqliteDb& db = session.Db();
    // The project's own entries come first, limited to the moment ref views.
    AddEntries(vecOut, ref, false, ItemHistory(db, project.item.nId), ref.nTimeline);
    for (const SChildView& child : ChildrenOf(session, ref, project, false)) {
        SItemRef childRef;
        // childRef starts with timeline 0, so a file's entries are not cut by the project's
        // moment; only sub-projects inherit ref.nTimeline.
        childRef.nLinkId = child.link.nId;
        if (child.item.nType == kVssItemFile) {
            if ((iFlags & kVssFlagHistIgnoreFiles) == 0) {
                AddEntries(vecOut, childRef, true, ItemHistory(db, child.item.nId), ref.nTimeline);
            }
        } else if ((iFlags & kVssFlagRecursYes) != 0 &&
                   (session.RightsIn(child.item.nId) & kVssRightRead) != 0) {
            SResolvedItem resolved;
            resolved.link = child.link;
            resolved.item = child.item;
            resolved.nProjectId = child.item.nId;
            childRef.nTimeline = ref.nTimeline;
            CollectProject(session, childRef, resolved, iFlags, vecOut, nDepth + 1);
        }
    }
}

SItemRef ViewAt(const SItemRef& ref, const SResolvedItem& resolved, int32_t nNumber, int64_t nTimeline) {
    SItemRef view;
    view.nLinkId = ref.nLinkId;
    view.nVersion = nNumber;
    view.nTimeline = resolved.IsFile() ? 0 : nTimeline;
    view.bVersionView = true;
    return view;
}

SItemRef ByNumber(CVssSession& session, const SItemRef& ref, const SResolvedItem& resolved, int64_t nNumber) {
    // 0 asks for the current version, returned as a version reference with number 0 and timeline 0
    // rather than as a lookup.
    if (nNumber == 0) {
        return ViewAt(ref, resolved, 0, 0);
    }
    // Negative numbers and anything beyond int32 cannot name a version. For example, the text
    // "9999999999" passes IsNumberText but fails here.
    if (nNumber < 0 || nNumber > std::numeric_limits<int32_t>::max()) {
        throw CVssError(kVssErrVersionNotFound, {});
    }
    const std::optional<SVersionRow> row =
        FindVersion(session.Db(), resolved.item.nId, static_cast<int32_t>(nNumber));
    if (!row) {
        throw CVssError(kVssErrVersionNotFound, {});
    }
    return ViewAt(ref, resolved, row->nNumber, row->nTimeline);
}

SItemRef AtTimeline(CVssSession& session, const SItemRef& ref, const SResolvedItem& resolved,
                    int64_t nTimeline) {
    // A timeline of 0 or less is treated as no version at all; projects pass true to
    // NumberAtTimeline, files false.
    const std::optional<int32_t> nNumber =
        nTimeline > 0 ? NumberAtTimeline(session.Db(), resolved.item.nId, nTimeline, !resolved.IsFile())
                      : std::nullopt;
    if (!nNumber) {
        throw CVssError(kVssErrVersionNotFound, {});
    }
    return ViewAt(ref, resolved, *nNumber, nTimeline);
}

SItemRef ByDate(CVssSession& session, const SItemRef& ref, const SResolvedItem& resolved,
                platform::AutomationDate date) {
    std::time_t t = 0;
    // Dates that do not convert to a time_t count as not found instead of being clamped.
    if (!platform::DateToTime(date, t)) {
        throw CVssError(kVssErrVersionNotFound, {});
    }
    return AtTimeline(session, ref, resolved, TimelineAtDate(session.Db(), static_cast<int64_t>(t)));
}

std::optional<SItemRef> ByLabel(CVssSession& session, const SItemRef& ref, const SResolvedItem& resolved,
                                const std::string& strLabel) {
    CSqliteDb& db = session.Db();
    // A label on the item itself wins over any label on the projects above it.
    if (std::optional<SVersionRow> own = FindLabelEntry(db, resolved.item.nId, strLabel)) {
        return ViewAt(ref, resolved, own->nNumber, own->nTimeline);
    }
    // A label on a project above marks the moment for everything below it.
    std::optional<int64_t> nProject;
    if (resolved.link) {
        nProject = resolved.link->nParentId;
    }
    // Walks up through the parent projects, at most kMaxDepth + 1 levels, stopping when a project
    // has no link of its own.
    for (int nDepth = 0; nProject && nDepth <= kMaxDepth; ++nDepth) {
        if (std::optional<SVersionRow> above = FindLabelEntry(db, *nProject, strLabel)) {
            // A label found on an ancestor selects the item's version at that label's timeline.
            return AtTimeline(session, ref, resolved, above->nTimeline);
        }
        std::optional<SLinkRow> link = ProjectLink(db, *nProject);
        nProject = link ? std::optional<int64_t>(link->nParentId) : std::nullopt;
    }
    // nullopt, not an exception, so that SelectVersion can still try the text as a date.
    return std::nullopt;
}

bool IsNumberText(const std::string& strText) {
    // Up to 10 digits are accepted, so every int32 fits and stoll cannot overflow; ByNumber
    // rejects the values above int32.
    return !strText.empty() && strText.size() <= 10 &&
           std::all_of(strText.begin(), strText.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::vector<SHistoryEntry> HistoryOf(CVssSession& session, const SItemRef& ref, int32_t iFlags) {
    CReadTransaction snapshot(session.Db());
    const SResolvedItem resolved = Resolve(session, ref);
    session.Require(resolved.nProjectId, kVssRightRead);
    std::vector<SHistoryEntry> vecEntries;
    if (resolved.IsFile()) {
        AddEntries(vecEntries, SItemRef{ref.nLinkId}, true,
                   ItemHistory(session.Db(), resolved.item.nId, ref.nVersion), 0);
        return vecEntries;
    }
    CollectProject(session, ref, resolved, iFlags, vecEntries, 0);
    // Newest timeline first, with the higher sequence number first when timelines are equal;
    // stable_sort keeps the gathering order for entries that tie on both.
    std::stable_sort(vecEntries.begin(), vecEntries.end(),
                     [](const SHistoryEntry& a, const SHistoryEntry& b) {
                         if (a.row.nTimeline != b.row.nTimeline) {
                             return a.row.nTimeline > b.row.nTimeline;
                         }
                         return a.row.nSeq > b.row.nSeq;
                     });
    return vecEntries;
}

SItemRef SelectVersion(CVssSession& session, const SItemRef& ref, const CVssVariant& selector) {
    CReadTransaction snapshot(session.Db());
    const SResolvedItem resolved = Resolve(session, ref);
    session.Require(resolved.nProjectId, kVssRightRead);
    switch (selector.Kind()) {
        case CVssVariant::EKind::Empty:
            return ByNumber(session, ref, resolved, 0);
        case CVssVariant::EKind::Int32:
        case CVssVariant::EKind::UInt32:
            return ByNumber(session, ref, resolved, selector.Number());
        case CVssVariant::EKind::Date:
            return ByDate(session, ref, resolved, selector.Date());
        case CVssVariant::EKind::Text:
            break;
    }
    std::string strText = selector.Text();
    // Trims trailing whitespace of any kind but only spaces and tabs at the front. For example, "
    // 12\n" becomes "12" and selects version 12.
    while (!strText.empty() && std::isspace(static_cast<unsigned char>(strText.back()))) {
        strText.pop_back();
    }
    // When nothing but spaces and tabs remain, find_first_not_of gives npos, and min clamps the
    // erase to the whole string.
    strText.erase(0, std::min(strText.size(), strText.find_first_not_of(" \t")));
    if (IsNumberText(strText)) {
        return ByNumber(session, ref, resolved, std::stoll(strText));
    }
    if (std::optional<SItemRef> labeled = ByLabel(session, ref, resolved, strText)) {
        return *labeled;
    }
    platform::AutomationDate date = 0.0;
    if (platform::TextToDate(strText, date)) {
        return ByDate(session, ref, resolved, date);
    }
    throw CVssError(kVssErrVersionNotFound, {});
}

std::vector<SChildView> ItemsOf(CVssSession& session, const SItemRef& ref, bool bIncludeDeleted) {
    CReadTransaction snapshot(session.Db());
    const SResolvedItem resolved = Resolve(session, ref);
    RequireProject(resolved);
    session.Require(resolved.nProjectId, kVssRightRead);
    return ChildrenOf(session, ref, resolved, bIncludeDeleted);
}

std::vector<SItemRef> LinksOf(CVssSession& session, const SItemRef& ref) {
    CReadTransaction snapshot(session.Db());
    const SResolvedItem resolved = Resolve(session, ref);
    session.Require(resolved.nProjectId, kVssRightRead);
    std::vector<SItemRef> vecLinks;
    if (resolved.IsRoot()) {
        // The root has no link, so its single place is a default reference.
        vecLinks.push_back(SItemRef{});
        return vecLinks;
    }
    for (const SLinkRow& link : ListLinks(session.Db(), resolved.item.nId)) {
        if (!link.bDeleted) {
            vecLinks.push_back(SItemRef{link.nId});
        }
    }
    return vecLinks;
}

SHistoryEntry LatestRealEntry(CVssSession& session, const SItemRef& ref) {
    CReadTransaction snapshot(session.Db());
    const SResolvedItem resolved = Resolve(session, ref);
    session.Require(resolved.nProjectId, kVssRightRead);
    std::optional<SVersionRow> row = LatestRealVersion(session.Db(), resolved.item.nId, ref.nVersion);
    if (!row) {
        throw CVssError(kVssErrVersionNotFound, {});
    }
    // The entry reference is built from the link id alone, so the version view in ref does not
    // carry over.
    SItemRef entryRef = EntryRef(SItemRef{ref.nLinkId}, resolved.IsFile(), *row);
    return SHistoryEntry{std::move(*row), entryRef};
}

}  // namespace tlvv::vss
