// Check-out records: one per user and file (the physical item, whichever
// project it was checked out through), with the version the user took.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tlvv::vss {

class CSqliteDb;

struct SCheckoutRow {
    int64_t nId = 0;
    int64_t nItemId = 0;
    int64_t nUserId = 0;
    std::string strUser;  // the holder's current name
    int64_t nDate = 0;    // Unix seconds
    std::string strLocalSpec;
    std::string strMachine;
    std::string strProject;
    std::string strComment;
    int32_t nVersion = 0;
};

std::vector<SCheckoutRow> ListCheckouts(CSqliteDb& db, int64_t nItemId);
std::optional<SCheckoutRow> FindCheckout(CSqliteDb& db, int64_t nItemId, int64_t nUserId);
std::optional<SCheckoutRow> FindCheckoutById(CSqliteDb& db, int64_t nCheckoutId);
void InsertCheckout(CSqliteDb& db, const SCheckoutRow& row);
void DeleteCheckout(CSqliteDb& db, int64_t nCheckoutId);
void SetCheckoutVersion(CSqliteDb& db, int64_t nCheckoutId, int32_t nVersion);
void SetCheckoutLocalSpec(CSqliteDb& db, int64_t nCheckoutId, const std::string& strLocal);
void SetCheckoutMachine(CSqliteDb& db, int64_t nCheckoutId, const std::string& strMachine);
// True when a file placed directly in any of the given projects is checked
// out (a delete or destroy of those projects would pull it from its holder).
bool AnyCheckedOutBelow(CSqliteDb& db, const std::vector<int64_t>& vecProjects);

}  // namespace tlvv::vss
