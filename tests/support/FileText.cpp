#include "FileText.h"

#include <fstream>
#include <sstream>

namespace ufw::test {

std::string fileText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

} // namespace ufw::test
