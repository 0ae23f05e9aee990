/*
 * Moves file contents between local files and the contents table in pieces of kContentChunk bytes
 * through incremental blob I/O. Storing from a file first inserts a zero-filled blob of the final
 * size and then fills it in place. Reading and comparing open the blob read-only and walk it chunk
 * by chunk. ContentSize doubles as the existence check that turns a missing row into
 * kVssErrDatabaseDamaged. Rows are deleted only through DropContentIfUnused, which keeps any row a
 * versions entry still points at.
 */
#include "outside/vss/StoreContents.h"

#include <cstring>
#include <vector>

#include "outside/vss/LocalFile.h"
#include "outside/vss/SqliteDb.h"
#include "outside/vss/VssErrors.h"

namespace tlvv::vss {

int64_t StoreContentFromFile(CSqliteDb& db, CLocalFileReader& reader) {
    // The size is read once and fixes the blob's length. For example, a 2.5 MiB file gets a
    // 2621440-byte zeroblob, filled in passes of 1048576, 1048576 and 524288 bytes.
    const int64_t nSize = reader.Size();
    CSqliteStmt(db, "INSERT INTO contents(data) VALUES(zeroblob(?))").Bind(1, nSize).Run();
    const int64_t nId = db.LastInsertRowId();
    CSqliteBlob blob(db, "contents", "data", nId, true);
    // For an empty file the buffer is empty and the loop never runs, which leaves a zero-length
    // blob.
    std::vector<char> buffer(static_cast<size_t>(std::min<int64_t>(nSize, kContentChunk)));
    int64_t nDone = 0;
    while (nDone < nSize) {
        const size_t nWant = static_cast<size_t>(std::min<int64_t>(nSize - nDone, kContentChunk));
        // ReadAt may return fewer bytes than asked. The loop advances by what it got, so a short
        // read simply takes another pass.
        const size_t nGot = reader.ReadAt(buffer.data(), nWant, nDone);
        if (nGot == 0) {
            // The file shrank under us: what was stored would not be what was read.
            throw CVssError::WithText(
                kVssErrLocalFile, VssErrorText(kVssErrLocalFile, reader.Path()) + ": it changed while read");
        }
        // nGot is at most kContentChunk (1 MiB), so the int cast cannot overflow.
        blob.Write(buffer.data(), static_cast<int>(nGot), nDone);
        nDone += static_cast<int64_t>(nGot);
    }
    return nId;
}

int64_t StoreContent(CSqliteDb& db, std::string_view strData) {
    // Stores data already in memory as a single bound blob, with no chunking.
    CSqliteStmt(db, "INSERT INTO contents(data) VALUES(?)").BindBlob(1, strData.data(), strData.size()).Run();
    return db.LastInsertRowId();
}

int64_t ContentSize(CSqliteDb& db, int64_t nContentId) {
    CSqliteStmt stmt(db, "SELECT length(data) FROM contents WHERE id=?");
    stmt.Bind(1, nContentId);
    if (!stmt.Step()) {
        throw CVssError(kVssErrDatabaseDamaged, "stored contents are missing");
    }
    return stmt.Int(0);
}

void WriteContent(CSqliteDb& db, int64_t nContentId, EEol eol, CLocalFileWriter& writer) {
    ContentSize(db, nContentId);  // a clear error when the row is gone
    CSqliteBlob blob(db, "contents", "data", nContentId, false);
    const int64_t nSize = blob.Size();
    std::vector<char> buffer(static_cast<size_t>(std::min<int64_t>(nSize, kContentChunk)));
    // One converter serves every chunk so it can carry state from one chunk to the next. Finish
    // emits whatever it still holds and runs even for empty contents.
    CEolConverter converter(eol);
    std::string strOut;
    for (int64_t nDone = 0; nDone < nSize;) {
        const int nChunk = static_cast<int>(std::min<int64_t>(nSize - nDone, kContentChunk));
        blob.Read(buffer.data(), nChunk, nDone);
        strOut.clear();
        converter.Convert(std::string_view(buffer.data(), static_cast<size_t>(nChunk)), strOut);
        writer.Write(strOut);
        nDone += nChunk;
    }
    strOut.clear();
    converter.Finish(strOut);
    writer.Write(strOut);
}

std::string LoadContent(CSqliteDb& db, int64_t nContentId, int64_t nMaxSize, const std::string& strSubject) {
    // The size is checked before the load, so an oversized blob is never read into memory. An
    // nMaxSize of 0 rejects any non-empty contents.
    if (ContentSize(db, nContentId) > nMaxSize) {
        throw CVssError(kVssErrFileTooLarge, strSubject);
    }
    CSqliteStmt stmt(db, "SELECT data FROM contents WHERE id=?");
    stmt.Bind(1, nContentId);
    if (!stmt.Step()) {
        throw CVssError(kVssErrDatabaseDamaged, "stored contents are missing");
    }
    return stmt.Blob(0);
}

bool ContentEqualsFile(CSqliteDb& db, int64_t nContentId, CLocalFileReader& reader) {
    // When the sizes differ, the answer is known without reading either side.
    if (ContentSize(db, nContentId) != reader.Size()) {
        return false;
    }
    CSqliteBlob blob(db, "contents", "data", nContentId, false);
    const int64_t nSize = blob.Size();
    std::vector<char> stored(static_cast<size_t>(std::min<int64_t>(nSize, kContentChunk)));
    std::vector<char> local(stored.size());
    for (int64_t nDone = 0; nDone < nSize;) {
        const int nChunk = static_cast<int>(std::min<int64_t>(nSize - nDone, kContentChunk));
        blob.Read(stored.data(), nChunk, nDone);
        // A short local read, for example because the file shrank after Size was taken, counts as
        // a difference rather than an error.
        if (reader.ReadAt(local.data(), static_cast<size_t>(nChunk), nDone) != static_cast<size_t>(nChunk) ||
            std::memcmp(stored.data(), local.data(), static_cast<size_t>(nChunk)) != 0) {
            return false;
        }
        nDone += nChunk;
    }
    return true;
}

void DropContentIfUnused(CSqliteDb& db, int64_t nContentId) {
    // The id is bound twice: once to select the row and once for the NOT EXISTS test. An id that
    // is still referenced, or already gone, leaves the table unchanged.
    CSqliteStmt(db,
                "DELETE FROM contents WHERE id=? AND NOT EXISTS (SELECT 1 FROM versions WHERE content_id=?)")
        .Bind(1, nContentId)
        .Bind(2, nContentId)
        .Run();
}

}  // namespace tlvv::vss
