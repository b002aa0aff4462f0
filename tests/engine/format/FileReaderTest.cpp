#include "FileReader.h"

#include "FixtureWriter.h"
#include "LogCapture.h"
#include "TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

namespace ufw {
namespace {

using test::Bytes;

// Reads one chunk; a chunk is handed over only when the read worked.
struct Chunk {
    bool ok = false;
    bool hadBuffer = false;
    Bytes bytes;
};
Chunk readChunk(FileReader& reader, std::int64_t length)
{
    Chunk chunk;
    auto read = reader.obtainChunkOfLength(length);
    chunk.ok = read.has_value();
    chunk.hadBuffer = read.has_value();
    if (read) {
        chunk.bytes.assign(read->begin(), read->end());
    }
    return chunk;
}

TEST(file_reader, reads_front_to_back_in_chunks_of_the_asked_length)
{
    test::TemporaryDirectory folder;
    const Bytes content = test::deterministicBytes(20, 4);
    test::writeFile(folder / "twenty", content);
    struct Case {
        std::vector<std::int64_t> lengths;
        std::vector<std::size_t> expected;
    };
    const Case cases[] = {
        { { 32, 32 }, { 20, 0 } },
        { { 7, 7, 7, 7 }, { 7, 7, 6, 0 } },
        { { 20, 1 }, { 20, 0 } },
        { { 1, 19, 5 }, { 1, 19, 0 } },
    };
    for (const auto& c : cases) {
        auto reader = FileReader::create((folder / "twenty").string());
        ASSERT_TRUE(reader);
        Bytes all;
        for (std::size_t i = 0; i < c.lengths.size(); ++i) {
            const Chunk chunk = readChunk(*reader, c.lengths[i]);
            ASSERT_TRUE(chunk.ok);
            EXPECT_TRUE(chunk.hadBuffer); // also at the end of the file
            EXPECT_EQ(chunk.bytes.size(), c.expected[i]);
            all.insert(all.end(), chunk.bytes.begin(), chunk.bytes.end());
        }
        EXPECT_EQ(all, content);
        test::LogCapture log;
        EXPECT_TRUE(reader->finalize());
        EXPECT_EQ(reader->fileDescriptor(), -1);
        EXPECT_TRUE(log.lines().empty());
    }
}

TEST(file_reader, a_finalised_reader_refuses_to_read_or_finalise_again)
{
    test::TemporaryDirectory folder;
    test::writeFile(folder / "f", "data");
    auto reader = FileReader::create((folder / "f").string());
    ASSERT_TRUE(reader);
    ASSERT_TRUE(reader->finalize());
    test::LogCapture log;
    const Chunk chunk = readChunk(*reader, 32);
    EXPECT_FALSE(chunk.ok);
    EXPECT_FALSE(chunk.hadBuffer);
    EXPECT_FALSE(reader->finalize());
    EXPECT_TRUE(reader->closeIfOpen());
    EXPECT_EQ(log.lines(),
        (std::vector<std::string> {
            "invalid file descriptor in obtainChunkOfLength:outbuf:outlen:", "invalid file descriptor in finalize" }));
}

TEST(file_reader, opening_a_missing_file_logs_the_system_text)
{
    test::TemporaryDirectory folder;
    const std::string path = (folder / "missing.fogwound").string();
    test::LogCapture log;
    EXPECT_EQ(FileReader::create(path), nullptr);
    EXPECT_EQ(log.lines(),
        std::vector<std::string> { "Could not open file " + path + " for reading. Error: No such file or directory" });
}

TEST(file_reader, a_failed_read_logs_and_closes_the_file)
{
    // A folder opens read-only but cannot be read, as root too.
    test::TemporaryDirectory folder;
    auto reader = FileReader::create(folder.string());
    ASSERT_TRUE(reader);
    const int descriptor = reader->fileDescriptor();
    test::LogCapture log;
    const Chunk chunk = readChunk(*reader, 32);
    EXPECT_FALSE(chunk.ok);
    EXPECT_FALSE(chunk.hadBuffer);
    EXPECT_EQ(reader->fileDescriptor(), -1);
    errno = 0;
    EXPECT_EQ(fcntl(descriptor, F_GETFD), -1);
    EXPECT_EQ(errno, EBADF);
    EXPECT_FALSE(readChunk(*reader, 32).ok);
    EXPECT_EQ(log.lines(),
        (std::vector<std::string> { "Unable to read file. Error: Is a directory",
            "invalid file descriptor in obtainChunkOfLength:outbuf:outlen:" }));
}

TEST(file_reader, discarding_an_open_reader_closes_its_descriptor)
{
    test::TemporaryDirectory folder;
    test::writeFile(folder / "f", "data");
    auto reader = FileReader::create((folder / "f").string());
    ASSERT_TRUE(reader);
    const int descriptor = reader->fileDescriptor();
    ASSERT_GE(descriptor, 0);
    EXPECT_NE(fcntl(descriptor, F_GETFD) & FD_CLOEXEC, 0); // not inherited by programs we start
    reader.reset();
    errno = 0;
    EXPECT_EQ(fcntl(descriptor, F_GETFD), -1);
    EXPECT_EQ(errno, EBADF);
}

TEST(file_reader, reads_a_chunk_of_twenty_pages_in_one_call)
{
    test::TemporaryDirectory folder;
    const Bytes content = test::deterministicBytes(20 * 4096 * 2 + 3, 8);
    test::writeFile(folder / "big", content);
    auto reader = FileReader::create((folder / "big").string());
    ASSERT_TRUE(reader);
    Bytes all;
    std::vector<std::size_t> lengths;
    for (;;) {
        const Chunk chunk = readChunk(*reader, 20 * 4096);
        ASSERT_TRUE(chunk.ok);
        lengths.push_back(chunk.bytes.size());
        if (chunk.bytes.empty()) {
            break;
        }
        all.insert(all.end(), chunk.bytes.begin(), chunk.bytes.end());
    }
    EXPECT_EQ(lengths, (std::vector<std::size_t> { 81920, 81920, 3, 0 }));
    EXPECT_TRUE(all == content);
    EXPECT_TRUE(reader->finalize());
}

// A FIFO is read once: the readers made from its first one replay what it kept,
// then go on with the stream; one behind the kept bytes cannot.
TEST(FileReader, streamReadersReplayTheBeginningOfAFifo)
{
    test::TemporaryDirectory folder;
    const std::string fifo = (folder / "s.fogwound").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    Bytes data(FileReader::kReplayableBytes + 5000);
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    }
    std::thread writer([&fifo, &data] {
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
        std::size_t done = 0;
        // Small writes: every read of the stream must wait for more, as with a slow pipe.
        while (fd >= 0 && done < data.size()) {
            const ssize_t written = ::write(fd, data.data() + done, std::min<std::size_t>(1000, data.size() - done));
            if (written <= 0) {
                break;
            }
            done += static_cast<std::size_t>(written);
        }
        ::close(fd);
    });
    auto first = FileReader::create(fifo);
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->isStream());
    // Filled although the writer hands out 1000 bytes at a time.
    const Chunk head = readChunk(*first, 32);
    ASSERT_TRUE(head.ok);
    EXPECT_EQ(head.bytes, Bytes(data.begin(), data.begin() + 32));

    auto check = first->fromStart();
    ASSERT_TRUE(check);
    const Chunk checked = readChunk(*check, 160);
    ASSERT_TRUE(checked.ok);
    EXPECT_EQ(checked.bytes, Bytes(data.begin(), data.begin() + 160));
    EXPECT_TRUE(check->finalize());

    auto run = first->fromStart();
    ASSERT_TRUE(run);
    Bytes all;
    for (;;) {
        const Chunk chunk = readChunk(*run, 20000);
        ASSERT_TRUE(chunk.ok);
        if (chunk.bytes.empty()) {
            break;
        }
        all.insert(all.end(), chunk.bytes.begin(), chunk.bytes.end());
    }
    writer.join();
    EXPECT_EQ(all, data);
    // Read past what it keeps: the start is gone for good.
    test::LogCapture log;
    EXPECT_FALSE(first->fromStart());
    EXPECT_TRUE(run->finalize());
    EXPECT_TRUE(first->finalize());
}

TEST(FileReader, aRegularFileIsNoStream)
{
    test::TemporaryDirectory folder;
    const std::string path = (folder / "f.fogwound").string();
    test::writeFile(path, Bytes(100, 1));
    auto reader = FileReader::create(path);
    ASSERT_TRUE(reader);
    EXPECT_FALSE(reader->isStream());
    test::LogCapture log;
    EXPECT_FALSE(reader->fromStart());
    EXPECT_TRUE(reader->finalize());
}

} // namespace
} // namespace ufw
