// The check every operation after login runs first ("Check DB"): the
// session must hold an open database. When it does not, the error reply is
// sent here (13008 when no login made one, 13009 when the database object no
// longer answers) with its log line, and the operation ends at once. The
// 13008 line collapses when one connection repeats it (ELogRepeat).
//
// Called on the session's own thread only.
#pragma once

#include <cstdint>

namespace tlvv {

class CClientSession;

inline constexpr int32_t kReplyNotSignedIn = 13008;
inline constexpr char kNotSignedInText[] = "The user has not signed in";
inline constexpr int32_t kReplyDatabaseNotOpen = 13009;
inline constexpr char kDatabaseNotOpenText[] =
    "Database not open. Maybe the password of the user who have logged into this database was changed; "
    "re-login to the server can resolve this problem.";

// True: go on with the operation. False: the refusal has been sent, and
// bConnectionUsable says whether that send worked (false ends the
// connection). Usage:
//     bool bUsable = true;
//     if (!CheckSession(session, bUsable)) return bUsable;
bool CheckSession(CClientSession& session, bool& bConnectionUsable);

}  // namespace tlvv
