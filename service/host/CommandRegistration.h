// The one place that knows every command handler of the server: start-up
// fills the context's command table from here before the first listener
// starts. A new operation adds its line here and nowhere else.
#pragma once

namespace tlvv {

class CCommandTable;

void RegisterCommandHandlers(CCommandTable& table);

}  // namespace tlvv
