// Reading the files the host is given: scenarios and RAO catalogues. Only
// regular files are read, and only up to a size far above any real one, so
// that a device (/dev/zero), a FIFO or a folder named by mistake gives a
// clear refusal instead of a hang, a memory blow-up or an empty text.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace rgl::host {

// A file name in UTF-8 (as SQLite takes them) as a path: on Windows, where
// a path made from narrow text would read it in another code page, too.
std::filesystem::path utf8_path(const std::string& name);

// The largest scenario or catalogue file the host reads: real ones are a
// few kilobytes, the largest catalogue well under one megabyte.
inline constexpr std::uintmax_t kMaxFileSize = 16u << 20;

class FileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The whole content of a regular file. Throws FileError with a message that
// starts with the path and says why the file was refused ("no such file",
// "a folder, not a file", "not a regular file", "larger than ..."); the
// message never quotes the content.
std::string read_regular_file(const std::filesystem::path& path, std::uintmax_t limit = kMaxFileSize);

// The files of a folder and its subfolders whose names `wanted` accepts,
// sorted. A symbolic link among them that leads nowhere (to a file that is
// not there, or round a loop) is refused with FileError naming it, as is a
// folder that cannot be read: a folder is taken whole or not at all.
std::vector<std::filesystem::path> files_in_folder(const std::filesystem::path& folder,
                                                   const std::function<bool(const std::filesystem::path&)>& wanted);

// A file the tool writes (a JUnit report, traces, a regenerated document),
// written whole or not at all: the text goes to a temporary file beside it,
// which takes the file's name only when commit() succeeds, so that a full
// disk or a size limit leaves the file as it was. Made before anything runs,
// so that a target that is there and is not a regular file (a FIFO, a
// device, a folder) is refused at once, with FileError, instead of hanging
// or filling the memory.
class OutputFile {
public:
    explicit OutputFile(const std::filesystem::path& target);
    ~OutputFile(); // without commit(): the temporary file is removed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    std::ostream& stream() { return out_; }
    // Throws FileError ("PATH: cannot write the file: ...") when the text
    // could not all be written; the file is then as it was.
    void commit();

private:
    std::filesystem::path target_, temporary_;
    std::ofstream out_;
    bool committed_ = false;
};

} // namespace rgl::host
