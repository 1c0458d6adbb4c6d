// The host's configuration commands: "pluginConfig" (one key per line, the
// protocol version and traits questions, and "end", which connects and logs
// in) and "queryConfigParameters".
#pragma once

#include <string>

// The server setting the plugin uses for the host's server value: a missing
// host name or port is filled in ("localhost", 1666), a transport prefix
// kept.
std::string NormalizeServerAddress(const std::string& value, std::string* description = nullptr);

// The default server host name, used where the host gives none.
extern const char* const kDefaultServerHost;
