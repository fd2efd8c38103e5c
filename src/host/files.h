// Reading the files the host is given: scenarios and RAO catalogues. Only
// regular files are read, and only up to a size far above any real one, so
// that a device (/dev/zero), a FIFO or a folder named by mistake gives a
// clear refusal instead of a hang, a memory blow-up or an empty text.
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace rgl::host {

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

} // namespace rgl::host
