/*
 * Reads a file whole, refusing anything that is not a regular file or is larger than the limit,
 * and throws FileError through refuse with the path in front of the reason. The POSIX build opens
 * the file first and checks it through the descriptor. The Windows build checks the path's status,
 * then reads with a stream. Both stop as soon as the text would pass the limit.
 */
#include "host/files.h"

#include <cerrno>
#include <cstring>
#include <fstream>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace rgl::host {

namespace {

[[noreturn]] void refuse(const std::filesystem::path& path, const std::string& why)
{
    throw FileError(path.string() + ": " + why);
}

std::string too_large(std::uintmax_t limit)
{
    // Gives the limit in whole megabytes by shifting out 20 bits: the default 16 << 20 reads as
    // "16 MB".
    return "larger than " + std::to_string(limit >> 20) + " MB, far more than any scenario or catalogue: refused";
}

} // namespace

#ifndef _WIN32

std::string read_regular_file(const std::filesystem::path& path, std::uintmax_t limit)
{
    // Opened without waiting (a FIFO would block until a writer came), then
    // looked at through the descriptor, so that what is checked is what is
    // read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    // ENOENT gets its own short message; any other error is quoted from strerror.
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT) refuse(path, "no such file");
        refuse(path, std::string("cannot read the file: ") + std::strerror(error));
    }
    // Closes the descriptor on every way out, including each refusal thrown below.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0) refuse(path, std::string("cannot read the file: ") + std::strerror(errno));
    if (S_ISDIR(info.st_mode)) refuse(path, "a folder, not a file");
    if (!S_ISREG(info.st_mode)) refuse(path, "not a regular file (a device, a FIFO or a socket): refused");
    if (static_cast<std::uintmax_t>(info.st_size) > limit) refuse(path, too_large(limit));

    // The file may grow while it is read: never more than the limit.
    std::string text;
    // st_size is at most limit here, so the reservation is bounded; the file may still grow or
    // shrink while it is read.
    text.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            // A read cut short by a signal is retried rather than treated as an error.
            if (errno == EINTR) continue;
            refuse(path, std::string("cannot read the file: ") + std::strerror(errno));
        }
        if (n == 0) break;
        if (text.size() + static_cast<std::size_t>(n) > limit) refuse(path, too_large(limit));
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
}

#else

std::string read_regular_file(const std::filesystem::path& path, std::uintmax_t limit)
{
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    // not_found is tested before ec, so a missing file gets "no such file" whatever error code
    // status also reports.
    if (status.type() == std::filesystem::file_type::not_found) refuse(path, "no such file");
    if (ec) refuse(path, "cannot read the file: " + ec.message());
    if (status.type() == std::filesystem::file_type::directory) refuse(path, "a folder, not a file");
    if (status.type() != std::filesystem::file_type::regular)
        refuse(path, "not a regular file (a device, a FIFO or a socket): refused");
    std::ifstream in(path, std::ios::binary);
    if (!in) refuse(path, std::string("cannot read the file: ") + std::strerror(errno));
    std::string text;
    char buffer[65536];
    // The last read comes up short and fails, but gcount still holds the bytes it did read, so the
    // tail is appended; the loop ends when a read brings nothing.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        const auto n = static_cast<std::size_t>(in.gcount());
        if (text.size() + n > limit) refuse(path, too_large(limit));
        text.append(buffer, n);
    }
    // bad() tells a real read error apart from the normal end of file, which also stops the loop.
    if (in.bad()) refuse(path, "cannot read the file");
    return text;
}

#endif

} // namespace rgl::host
