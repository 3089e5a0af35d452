// A scratch folder for one test, removed with everything in it afterwards.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <stdlib.h>

namespace testsupport {

class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "lorimel-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path &path() const { return path_; }
    std::string file(const std::string &name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

inline std::vector<unsigned char> read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_file(const std::string &path, const std::vector<unsigned char> &bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The files of `dir` whose paths are not in `before`, by name with their
// bytes; removed from the folder, so the next case starts from `before`.
inline std::map<std::string, std::vector<unsigned char>> take_new_files(const TempDir &dir,
                                                                        const std::set<std::string> &before) {
    std::map<std::string, std::vector<unsigned char>> made;
    for (const auto &e : std::filesystem::directory_iterator(dir.path())) {
        if (before.count(e.path().string())) continue;
        made[e.path().filename().string()] = read_file(e.path().string());
        std::filesystem::remove(e.path());
    }
    return made;
}

}  // namespace testsupport
