// Test helpers for the files a program wrote: their bytes, their lines, big-endian words inside
// them, a folder of its own for each test to write them into, devices of the test's own, and what
// a run changed in it.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace discsim::testing {

// The whole file's bytes; empty when it cannot be read.
inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Everything written to the stream f, read back from its start.
inline std::string read_stream(std::FILE* f) {
    std::string text;
    std::rewind(f);
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        text.append(buffer, n);
    return text;
}

// What `write` (which takes a FILE* and tells whether it succeeded) wrote, through a temporary file
// as the programs write their own.
template <class Write>
std::string written(Write write) {
    std::FILE* f = std::tmpfile();
    EXPECT_NE(f, nullptr);
    if (f == nullptr) return {};
    EXPECT_TRUE(write(f));
    std::string text = read_stream(f);
    std::fclose(f);
    return text;
}

// The big-endian 32-bit word at byte `at` of bytes (as PNG headers hold their numbers).
inline std::uint32_t be32(const std::string& bytes, std::size_t at) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i)
        v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
    return v;
}

// The text's lines, its last line break dropped.
inline std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The staging folders (".discsim-headless-...") left anywhere under dir, by name: none once a run
// or an output set is done.
inline std::vector<std::string> staging_left(const std::filesystem::path& dir) {
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (name.rfind(".discsim-headless-", 0) == 0) left.push_back(name);
    }
    return left;
}

// A new, empty folder for the running test, named for the prefix, the process and the test.
inline std::filesystem::path fresh_test_folder(const std::string& prefix) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() /
        (prefix + "-" + std::to_string(::getpid()) + "-" +
         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

// A character device of the test's own at path, such as /dev/full's twin (1, 7): a test that
// writes to a device writes to one in its own folder, never to the machine's /dev, where a
// program that replaced its output instead of writing through would replace the device. False
// where devices cannot be made (not root, or a folder on a file system that forbids them).
inline bool make_character_device(const std::filesystem::path& path, unsigned major,
                                  unsigned minor) {
    return ::mknod(path.c_str(), S_IFCHR | 0600, ::makedev(major, minor)) == 0;
}

// Everything under a folder: each entry's kind and content (a symlink's target, a file's bytes),
// so that a run can be shown to have changed only what it should.
using Snapshot = std::map<std::string, std::string>;

inline Snapshot snapshot(const std::filesystem::path& root) {
    namespace fs = std::filesystem;
    Snapshot entries;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        const std::string name = e.path().lexically_relative(root).string();
        const auto status = e.symlink_status();
        if (fs::is_symlink(status)) {
            entries[name] = "link " + fs::read_symlink(e.path()).string();
        } else if (fs::is_regular_file(status)) {
            entries[name] = "file " + read_file(e.path());
        } else if (fs::is_directory(status)) {
            entries[name] = "folder";
        } else {
            entries[name] = "special";
        }
    }
    return entries;
}

// The names of the entries added, altered or removed from `before` to `after`, sorted, joined by
// ", "; empty when nothing changed.
inline std::string changed(const Snapshot& before, const Snapshot& after) {
    std::vector<std::string> names;
    for (const auto& [name, content] : after) {
        const auto old = before.find(name);
        if (old == before.end() || old->second != content) names.push_back(name);
    }
    for (const auto& [name, content] : before) {
        if (after.count(name) == 0) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    std::string text;
    for (const auto& n : names)
        text += (text.empty() ? "" : ", ") + n;
    return text;
}

}  // namespace discsim::testing
