// Check-out members: Checkout, UndoCheckout, IsCheckedOut, Checkouts, and
// the rewrite of a check-out record's folder and machine. Check in, with its
// merge, is in OpsCheckin.h.
//
// A file may be checked out by one user at a time, or by several when the
// database's srcsafe.ini allows multiple check-outs (text files only). A
// user holds at most one check-out of a file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "outside/vss/ItemRef.h"
#include "outside/vss/StoreCheckouts.h"

namespace tlvv::vss {

void CheckoutItem(CVssSession& session, const SItemRef& ref, const std::string& strComment,
                  const std::string& strLocal, int32_t iFlags);
void UndoCheckoutItem(CVssSession& session, const SItemRef& ref, const std::string& strLocal, int32_t iFlags);
// kVssNotCheckedOut, kVssCheckedOutOther or kVssCheckedOutMe.
int32_t CheckoutStatus(CVssSession& session, const SItemRef& ref);
std::vector<SCheckoutRow> CheckoutsOf(CVssSession& session, const SItemRef& ref);
// Rewrites the folder or the machine of a check-out record; only its holder may.
void RewriteCheckout(CVssSession& session, int64_t nCheckoutId, const std::string* pLocal,
                     const std::string* pMachine);

// The local path a member acts on: strLocal, or the working folder joined
// with the file's name; an existing folder receives the file's name. Empty
// when neither is known.
std::string LocalPathFor(CVssSession& session, const SResolvedItem& resolved, const std::string& strLocal);

// Resolves a file reference for a change to its check-out state: a current,
// not deleted, not pinned file in whose project the user may check out.
SResolvedItem CheckoutTarget(CVssSession& session, const SItemRef& ref);

}  // namespace tlvv::vss
