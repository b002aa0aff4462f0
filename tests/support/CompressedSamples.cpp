#include "CompressedSamples.h"

#include <unistd.h>

#include <cstdio>
#include <random>
#include <span>
#include <vector>

namespace ufw::test {

Bytes wordsOf(std::size_t length, std::uint32_t seed, int vocabularySize)
{
    std::mt19937 random(seed);
    std::vector<std::string> words;
    for (int i = 0; i < vocabularySize; ++i) {
        std::string word;
        const int letters = 1 + static_cast<int>(random() % 9);
        for (int l = 0; l < letters; ++l) {
            word += static_cast<char>('a' + random() % 26);
        }
        words.push_back(word + (random() % 9 == 0 ? ".\n" : " "));
    }
    std::string text;
    while (text.size() < length) {
        text += words[random() % words.size()];
    }
    text.resize(length);
    return bytesOf(text);
}

Bytes compressedByProgram(const std::string& command, const Bytes& data)
{
    char inputPath[] = "/tmp/ufw-compressor-input-XXXXXX";
    const int fd = ::mkstemp(inputPath);
    if (fd < 0) {
        return {};
    }
    ::close(fd);
    writeFile(inputPath, std::span<const std::uint8_t>(data));
    const std::string line = command + " -c " + inputPath + " 2>/dev/null";
    Bytes out;
    if (FILE* pipe = ::popen(line.c_str(), "r")) {
        std::uint8_t buffer[65536];
        std::size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
            out.insert(out.end(), buffer, buffer + n);
        }
        if (::pclose(pipe) != 0) {
            out.clear();
        }
    }
    std::remove(inputPath);
    return out;
}

} // namespace ufw::test
