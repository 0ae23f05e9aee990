// The start-up check of the source-control component: can a database object
// be made, and does the component offer the newer database interface?
//
// Called once by start-up, before any listener runs; start-up records the
// answer in the server's newer-interface flag, which it only ever sets.
#pragma once

namespace tlvv {

enum class EVssComponent {
    Missing,  // no database object can be made
    Main,     // only the main database interface
    Newer,    // the newer database interface as well
};

// Announces the linked in-process server, then tries the newer database
// interface and else the main one.
EVssComponent ProbeVssComponent();

}  // namespace tlvv
