// silent_server DIR MODE: a PostgreSQL server that never answers, for the
// tests of the archive's time limits. It listens on the Unix socket
// DIR/.s.PGSQL.5432 (reach it as postgresql:///db?host=DIR) and keeps every
// connection open without a word:
//   mute         not even to the start-up message (the connection hangs);
//   after-login  it lets the client in (authentication ok, ready for
//                queries), then answers no statement.
// It prints "ready" once it listens, and ends after two minutes, or when
// killed.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

bool read_exactly(int fd, void* into, std::size_t n)
{
    auto* p = static_cast<char*>(into);
    while (n > 0) {
        const ssize_t got = ::read(fd, p, n);
        if (got <= 0) return false;
        p += got;
        n -= static_cast<std::size_t>(got);
    }
    return true;
}

void send_all(int fd, const std::string& bytes)
{
    std::size_t at = 0;
    while (at < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
        if (n <= 0) return;
        at += static_cast<std::size_t>(n);
    }
}

std::string int32(uint32_t v)
{
    const uint32_t be = htonl(v);
    return std::string(reinterpret_cast<const char*>(&be), 4);
}

std::string message(char type, const std::string& body) { return type + int32(uint32_t(body.size() + 4)) + body; }

// The start-up exchange, up to "ready for query"; encryption requests are
// declined, as a server without it does.
void let_in(int fd)
{
    for (;;) {
        uint32_t length = 0;
        if (!read_exactly(fd, &length, 4)) return;
        length = ntohl(length);
        if (length < 8 || length > 10000) return;
        std::vector<char> rest(length - 4);
        if (!read_exactly(fd, rest.data(), rest.size())) return;
        uint32_t code = 0;
        std::memcpy(&code, rest.data(), 4);
        code = ntohl(code);
        if (code == 80877103 || code == 80877104) { // SSL or GSS encryption request
            send_all(fd, "N");
            continue;
        }
        break;
    }
    std::string hello = message('R', int32(0)); // authentication ok
    for (const auto& [name, value] : {std::pair<const char*, const char*>{"server_version", "15.0"},
                                      {"client_encoding", "UTF8"},
                                      {"standard_conforming_strings", "on"},
                                      {"integer_datetimes", "on"}})
        hello += message('S', std::string(name) + '\0' + value + '\0');
    hello += message('Z', "I"); // ready for query
    send_all(fd, hello);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3 || (std::strcmp(argv[2], "mute") != 0 && std::strcmp(argv[2], "after-login") != 0)) {
        std::fprintf(stderr, "usage: %s DIR mute|after-login\n", argv[0]);
        return 2;
    }
    const bool login = std::strcmp(argv[2], "after-login") == 0;
    const std::string path = std::string(argv[1]) + "/.s.PGSQL.5432";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        std::fprintf(stderr, "%s: the folder's name is too long for a socket\n", argv[0]);
        return 2;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ::unlink(path.c_str());
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 16) != 0) {
        std::perror("silent_server");
        return 1;
    }
    ::alarm(120);
    std::printf("ready\n");
    std::fflush(stdout);
    std::vector<int> kept; // open, and never answered
    for (;;) {
        const int fd = ::accept(listener, nullptr, nullptr);
        if (fd < 0) continue;
        if (login) let_in(fd);
        kept.push_back(fd);
    }
}
