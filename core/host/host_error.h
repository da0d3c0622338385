#pragma once

#include <optional>
#include <string>

namespace velna {

// A refused platform operation: the platform's own error text. A machine shows it in the
// application's error box (BoxKind::Error) and stops the handler that met it.
using HostError = std::optional<std::string>;

} // namespace velna
