/*
 * Reads input files whole and writes output files whole or not at all, raising each refusal as
 * FileError with a message that starts with the path. read_regular_file has a POSIX form that
 * checks and reads one open descriptor, and a Windows form that checks the path's status and then
 * opens it; both stop as soon as the text would pass the limit. OutputFile resolves its target,
 * takes text into a temporary file beside it through stream(), and renames it over the target in
 * commit(); without a successful commit the destructor removes the temporary file. files_in_folder
 * walks a tree and then checks each wanted path's type in sorted order.
 */
#include "host/io/files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

#ifdef _WIN32
#include <windows.h>
#else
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
    // The limit in whole megabytes, rounded down: 16 << 20 gives "16 MB".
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
    if (fd < 0) {
        // Saved at once, since building the message could change errno.
        const int error = errno;
        if (error == ENOENT) refuse(path, "no such file");
        refuse(path, std::string("cannot read the file: ") + std::strerror(error));
    }
    // Closes the descriptor on every exit, including each throw from refuse.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0) refuse(path, std::string("cannot read the file: ") + std::strerror(errno));
    if (S_ISDIR(info.st_mode)) refuse(path, "a folder, not a file");
    if (!S_ISREG(info.st_mode)) refuse(path, "not a regular file (a device, a FIFO or a socket): refused");
    // A file already over the limit is refused before a byte is read.
    if (static_cast<std::uintmax_t>(info.st_size) > limit) refuse(path, too_large(limit));

    // The file may grow while it is read: never more than the limit.
    std::string text;
    // Only a size hint; the read loop is what enforces the limit.
    text.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            // A read interrupted by a signal is retried.
            if (errno == EINTR) continue;
            refuse(path, std::string("cannot read the file: ") + std::strerror(errno));
        }
        if (n == 0) break;
        // Checked before appending, so text never holds more than limit bytes.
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
    // A missing file is checked before ec so that it gets its own message.
    if (status.type() == std::filesystem::file_type::not_found) refuse(path, "no such file");
    if (ec) refuse(path, "cannot read the file: " + ec.message());
    if (status.type() == std::filesystem::file_type::directory) refuse(path, "a folder, not a file");
    if (status.type() != std::filesystem::file_type::regular)
        refuse(path, "not a regular file (a device, a FIFO or a socket): refused");
    std::ifstream in(path, std::ios::binary);
    if (!in) refuse(path, std::string("cannot read the file: ") + std::strerror(errno));
    std::string text;
    char buffer[65536];
    // The last chunk is usually short: read() then fails, but gcount() > 0 still appends it. The
    // loop ends when both are false.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        const auto n = static_cast<std::size_t>(in.gcount());
        if (text.size() + n > limit) refuse(path, too_large(limit));
        text.append(buffer, n);
    }
    // Tells a read error apart from the end-of-file failure that ends the loop.
    if (in.bad()) refuse(path, "cannot read the file");
    return text;
}

#endif

namespace {

// The target as it will be replaced: a symbolic link's file, not the link.
std::filesystem::path output_target(const std::filesystem::path& path)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    const auto status = fs::status(path, ec);
    if (status.type() == fs::file_type::not_found) {
        // A name that leads nowhere but is itself a link is refused rather than replaced with a
        // new file.
        if (fs::is_symlink(fs::symlink_status(path, ec))) refuse(path, "a symbolic link to nothing: refused");
        // A bare file name has an empty parent, which means the current folder.
        const fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
        if (!fs::is_directory(folder, ec)) refuse(path, "cannot write the file: no folder " + folder.string());
        return path;
    }
    if (ec) refuse(path, "cannot write the file: " + ec.message());
    if (status.type() == fs::file_type::directory) refuse(path, "a folder, not a file: refused");
    if (status.type() != fs::file_type::regular)
        refuse(path, "not a regular file (a device, a FIFO or a socket): refused");
    // A link to a regular file resolves to that file, so commit() replaces the file and leaves the
    // link in place.
    return fs::is_symlink(fs::symlink_status(path, ec)) ? fs::canonical(path, ec) : path;
}

} // namespace

OutputFile::OutputFile(const std::filesystem::path& target) : target_(output_target(target))
{
    const std::string name = target_.filename().string();
#ifndef _WIN32
    // A file that may not be written is not replaced either.
    if (::access(target_.c_str(), F_OK) == 0 && ::access(target_.c_str(), W_OK) != 0)
        refuse(target, std::string("cannot write the file: ") + std::strerror(errno));
    // A hidden name in the same folder as the target; mkstemp replaces the six X characters and
    // creates the file.
    std::string pattern = (target_.parent_path() / ("." + name + ".XXXXXX")).string();
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) refuse(target, std::string("cannot write the file: ") + std::strerror(errno));
    // The mode the file has, or a new file's.
    struct stat info {};
    // The target's permission bits when it exists. Otherwise it is 0666 less the umask, as for a
    // newly created file, rather than mkstemp's 0600.
    mode_t mode;
    if (::stat(target_.c_str(), &info) == 0) {
        mode = info.st_mode & 07777;
    } else {
        // Setting the umask is the only way to read it, so it is set and then put back at once.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    ::fchmod(fd, mode);
    ::close(fd);
    // The descriptor is closed; out_ opens the file again by name.
    temporary_ = pattern;
#else
    // On Windows the temporary name is the target's name plus the process id.
    temporary_ = target_.parent_path() / (name + ".tmp-" + std::to_string(::GetCurrentProcessId()));
#endif
    out_.open(temporary_, std::ios::binary | std::ios::trunc);
    if (!out_) {
        // The temporary file is removed before the refusal, so a failed open leaves nothing
        // behind.
        std::error_code ignored;
        std::filesystem::remove(temporary_, ignored);
        refuse(target, "cannot write the file");
    }
}

OutputFile::~OutputFile()
{
    // After commit the temporary file has become the target, so there is nothing to remove.
    if (committed_) return;
    out_.close();
    std::error_code ignored;
    std::filesystem::remove(temporary_, ignored);
}

void OutputFile::commit()
{
    out_.flush();
    const bool written = out_.good();
    out_.close();
    // Throws with committed_ still false, so the destructor removes the temporary file and the
    // target is untouched.
    if (!written || out_.fail()) refuse(target_, "cannot write the file (it is left as it was)");
#ifdef _WIN32
    // Replacing a file that is there, which a plain rename would refuse.
    if (!MoveFileExW(temporary_.c_str(), target_.c_str(), MOVEFILE_REPLACE_EXISTING))
        refuse(target_, "cannot write the file: error " + std::to_string(GetLastError()) + " (it is left as it was)");
#else
    std::error_code ec;
    // A rename within one folder replaces an existing target in a single step.
    std::filesystem::rename(temporary_, target_, ec);
    if (ec) refuse(target_, "cannot write the file: " + ec.message() + " (it is left as it was)");
#endif
    committed_ = true;
}

std::vector<std::filesystem::path> files_in_folder(const std::filesystem::path& folder,
                                                   const std::function<bool(const std::filesystem::path&)>& wanted)
{
    namespace fs = std::filesystem;
    std::vector<fs::path> named;
    std::error_code ec;
    // An error from the walk ends the loop with ec set. wanted sees every entry, folders included.
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (wanted(it->path())) named.push_back(it->path());
    if (ec) refuse(folder, "cannot read the folder: " + ec.message());
    // In order, so that the first link that leads nowhere is the one told.
    std::sort(named.begin(), named.end());
    std::vector<fs::path> found;
    for (const auto& path : named) {
        // Looked at here, not through the folder's entry, whose look would
        // throw on a loop.
        std::error_code why;
        const auto type = fs::status(path, why).type();
        if (why == std::errc::too_many_symbolic_link_levels)
            refuse(path, "a symbolic link that leads round a loop, never to a file: remove it or point it at one");
        if (type == fs::file_type::not_found || why == std::errc::no_such_file_or_directory) {
            std::error_code ignored;
            // When the link cannot be read, target stays empty and the message says "a file".
            const fs::path target = fs::read_symlink(path, ignored);
            refuse(path, "a symbolic link to " + (target.empty() ? std::string("a file") : target.string()) +
                             ", which is not there: remove it or point it at a file");
        }
        if (why) refuse(path, "cannot read the file: " + why.message());
        // Only regular files, reached directly or through links, are kept; other types are dropped
        // without a word.
        if (type == fs::file_type::regular) found.push_back(path);
    }
    return found;
}

std::filesystem::path utf8_path(const std::string& name)
{
    // The bytes are taken as char8_t, so the path is built from UTF-8 on every platform.
    return std::filesystem::path(std::u8string(name.begin(), name.end()));
}

} // namespace rgl::host
