/*
 * Writes stored file contents to the local disk and compares them with local files. GetItem
 * resolves the reference inside one read snapshot, checks read rights, picks the target path and
 * then either writes one file through WriteFileVersion or walks a project with GetProject, which
 * creates folders and recurses into sub-projects on request. WriteFileVersion chooses the
 * line-break handling and the file time from the flags, streams the content into a
 * CLocalFileWriter and commits it. IsDifferent reads a local file and compares it with the content
 * of the referenced version.
 */
#include "outside/vss/OpsContent.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "outside/vss/ItemViews.h"
#include "outside/vss/LocalFile.h"
#include "outside/vss/StoreContents.h"
#include "outside/vss/StoreUsers.h"
#include "outside/vss/VssErrors.h"

namespace tlvv::vss {

namespace {

// A path that is missing or cannot be examined counts as not a folder.
bool IsFolder(const std::string& strPath) {
    struct stat st {};
    return ::stat(strPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Creates a folder and any missing parents.
void MakeFolder(const std::string& strPath) {
    // Stops the recursion: an existing folder needs no work, and an empty string is what remains
    // when the path runs out.
    if (strPath.empty() || IsFolder(strPath)) {
        return;
    }
    // For "a/b/c" the parent "a/b" is made first, which in turn makes "a". The check nSlash > 0
    // keeps an absolute path such as "/x" from recursing on the empty text before its first slash.
    const size_t nSlash = strPath.find_last_of('/');
    if (nSlash != std::string::npos && nSlash > 0) {
        MakeFolder(strPath.substr(0, nSlash));
    }
    // EEXIST is accepted because the folder may have appeared between the IsFolder check and this
    // call.
    if (::mkdir(strPath.c_str(), 0755) != 0 && errno != EEXIST) {
        throw CVssError(kVssErrLocalFile, strPath);
    }
}

// True when a writable file is in the way and the flags say to leave such files alone.
bool SkipWritable(const std::string& strPath, int32_t iFlags) {
    // access fails for a missing file, so a file that is not there yet is always written, whatever
    // the flags say.
    return (iFlags & kVssFlagRepMask) == kVssFlagRepSkip && ::access(strPath.c_str(), W_OK) == 0;
}

void GetProject(CVssSession& session, const SItemRef& ref, const SResolvedItem& project,
                const std::string& strFolder, int32_t iFlags, int nDepth) {
    // Bounds the recursion so that a cycle or an over-deep tree in the database ends with an error
    // instead of exhausting the stack.
    if (nDepth > kMaxDepth) {
        throw CVssError(kVssErrDatabaseDamaged, "the project tree is too deep");
    }
    MakeFolder(strFolder);
    for (const SChildView& child : ChildrenOf(session, ref, project, false)) {
        // Names were checked as they were read: each is one safe path component.
        const std::string strPath = JoinLocal(strFolder, child.link.strName);
        SResolvedItem resolved;
        resolved.link = child.link;
        resolved.item = child.item;
        resolved.strSpec = JoinSpec(project.strSpec, child.link.strName);
        if (child.item.nType == kVssItemFile) {
            // A file's rights and working folder belong to the project that holds it; a
            // sub-project below becomes its own project for the next level.
            resolved.nProjectId = project.item.nId;
            if (!SkipWritable(strPath, iFlags)) {
                WriteFileVersion(session, child.ref, resolved, strPath, iFlags);
            }
        } else if ((iFlags & kVssFlagRecursYes) != 0) {
            resolved.nProjectId = child.item.nId;
            // Sub-projects the user may not read are skipped silently rather than failing the
            // whole Get.
            if ((session.RightsIn(child.item.nId) & kVssRightRead) != 0) {
                GetProject(session, child.ref, resolved, strPath, iFlags, nDepth + 1);
            }
        }
    }
}

}  // namespace

void WriteFileVersion(CVssSession& session, const SItemRef& ref, const SResolvedItem& resolved,
                      const std::string& strPath, int32_t iFlags) {
    // Sets the file time from the flags: kVssFlagTimeMod uses the version's recorded modification
    // time and kVssFlagTimeUpd uses the date of the version entry. Any other time setting leaves 0
    // for Commit.
    const SVersionRow version = ContentVersion(session, ref, resolved);
    int64_t nFileTime = 0;
    switch (iFlags & kVssFlagTimeMask) {
        case kVssFlagTimeMod:
            nFileTime = version.nModTime;
            break;
        case kVssFlagTimeUpd:
            nFileTime = version.nDate;
            break;
        default:
            break;
    }
    CLocalFileWriter writer(strPath);
    // Binary files are written byte for byte; only text files get the line breaks the flags ask
    // for.
    WriteContent(session.Db(), *version.nContentId, resolved.item.bBinary ? EEol::Keep : EolFromFlags(iFlags),
                 writer);
    writer.Commit(nFileTime);
}

void GetItem(CVssSession& session, const SItemRef& ref, std::string& strLocal, int32_t iFlags) {
    // The snapshot keeps every read, recursive ones included, on one consistent state of the
    // database.
    CReadTransaction snapshot(session.Db());
    const SResolvedItem resolved = Resolve(session, ref);
    session.Require(resolved.nProjectId, kVssRightRead);
    std::string strTarget = strLocal;
    if (strTarget.empty()) {
        // With no local path given, the user's working folder for the item's project is used; a
        // file is placed there under its own name.
        strTarget = WorkingFolder(session.Db(), session.RootId(), session.User().nId, resolved.nProjectId);
        if (strTarget.empty()) {
            throw CVssError(kVssErrNoWorkingFolder, resolved.strSpec);
        }
        if (resolved.IsFile()) {
            strTarget = JoinLocal(strTarget, resolved.link->strName);
        }
    } else if (resolved.IsFile() && IsFolder(strTarget)) {
        strTarget = JoinLocal(strTarget, resolved.link->strName);
    }
    if (resolved.IsFile()) {
        if (!SkipWritable(strTarget, iFlags)) {
            WriteFileVersion(session, ref, resolved, strTarget, iFlags);
        }
    } else {
        GetProject(session, ref, resolved, strTarget, iFlags, 0);
    }
    // strLocal is updated only after everything has been written, so on an exception the caller's
    // value is left unchanged.
    strLocal = strTarget;
}

bool IsDifferent(CVssSession& session, const SItemRef& ref, const std::string& strLocal) {
    CReadTransaction snapshot(session.Db());
    const SResolvedItem resolved = Resolve(session, ref);
    RequireFile(resolved);
    session.Require(resolved.nProjectId, kVssRightRead);
    const SVersionRow version = ContentVersion(session, ref, resolved);
    CLocalFileReader reader(strLocal);
    return !ContentEqualsFile(session.Db(), *version.nContentId, reader);
}

}  // namespace tlvv::vss
