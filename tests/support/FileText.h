#pragma once

#include <filesystem>
#include <string>

namespace ufw::test {

// The whole contents of a file; empty when it is missing or cannot be read.
[[nodiscard]] std::string fileText(const std::filesystem::path& path);

} // namespace ufw::test
