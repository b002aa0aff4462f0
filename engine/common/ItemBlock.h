#pragma once

#include <functional>
#include <string_view>

namespace ufw {

// Called on the job's thread with the name of each entry the extraction takes,
// as the archive gives it (raw bytes: the caller escapes it for printing).
using ItemBlock = std::function<void(std::string_view name)>;

} // namespace ufw
