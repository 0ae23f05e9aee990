// The start-up check of the source-control component: can a database object
// be made, and does the component offer the newer database interface?
//
// Called once by start-up, before any listener runs; it records the answer
// in the process-wide newer-interface flag (ServerState.h), which it only
// ever sets, never clears.
#pragma once

namespace tlvv {

// Announces the linked in-process server, then tries the newer database
// interface (on success the flag is set) and else the main one. False when
// neither object can be made.
bool ProbeVssComponent();

}  // namespace tlvv
