// The throwaway WebDAV server: serves only with the password, on loopback,
// and leaves neither a process nor a folder behind, even when its test dies.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "zubtest/tempdir.h"
#include "zubtest/webdavserver.h"

namespace {

namespace fs = std::filesystem;

// The status line of one request sent by hand.
std::string Ask(unsigned short port, const std::string& request) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return "no connection";
    }
    (void)!::write(fd, request.data(), request.size());
    char buffer[256] = {};
    const ssize_t got = ::read(fd, buffer, sizeof buffer - 1);
    ::close(fd);
    const std::string answer(buffer, got > 0 ? static_cast<std::size_t>(got) : 0);
    return answer.substr(0, answer.find("\r\n"));
}

template <class Fn>
bool Within(std::chrono::seconds limit, Fn done) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

using Kind = zub::testsupport::WebDavServer::Kind;

// Each server the product talks to.
class WebDavServer : public ::testing::TestWithParam<Kind> {
protected:
    zub::testsupport::WebDavServer::Options Options() const {
        zub::testsupport::WebDavServer::Options options;
        options.kind = GetParam();
        return options;
    }
};
INSTANTIATE_TEST_SUITE_P(Kinds, WebDavServer, ::testing::Values(Kind::Apache, Kind::Nginx),
                         [](const auto& kind) {
                             return std::string(zub::testsupport::WebDavServer::Name(kind.param));
                         });

TEST_P(WebDavServer, ServesOnlyWithItsPasswordAndStopsAndStartsOnItsPort) {
    zub::testsupport::WebDavServer server(Options());
    struct Case {
        const char* what;
        std::string request;
        const char* status;
    };
    // "system:secret" and "system:wrong" in Basic form.
    const Case cases[] = {
        {"no login", "PROPFIND / HTTP/1.0\r\nDepth: 0\r\n\r\n", "HTTP/1.1 401"},
        {"wrong password",
         "PROPFIND / HTTP/1.0\r\nDepth: 0\r\nAuthorization: Basic c3lzdGVtOndyb25n\r\n\r\n",
         "HTTP/1.1 401"},
        {"its password",
         "PROPFIND / HTTP/1.0\r\nDepth: 0\r\nAuthorization: Basic c3lzdGVtOnNlY3JldA==\r\n\r\n",
         "HTTP/1.1 207"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Ask(server.port(), c.request).substr(0, 12), c.status) << c.what;
    server.Stop();
    EXPECT_EQ(Ask(server.port(), cases[2].request), "no connection");
    server.Start();
    EXPECT_EQ(Ask(server.port(), cases[2].request).substr(0, 12), "HTTP/1.1 207");
}

TEST_P(WebDavServer, AKilledTestLeavesNoServerAndNoFolder) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(fds[0]);
        zub::testsupport::WebDavServer server(Options());
        std::string told =
            server.documents().parent_path().string() + "\n" + std::to_string(server.port()) + "\n";
        (void)!::write(fds[1], told.data(), told.size());
        ::pause();  // killed here: no destructor runs
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string told;
    char buffer[512];
    for (ssize_t got; (got = ::read(fds[0], buffer, sizeof buffer)) > 0;) {
        told.append(buffer, static_cast<std::size_t>(got));
        if (std::count(told.begin(), told.end(), '\n') == 2) break;
    }
    const fs::path folder = told.substr(0, told.find('\n'));
    const auto port = static_cast<unsigned short>(std::stoi(told.substr(told.find('\n') + 1)));
    ASSERT_TRUE(fs::is_directory(folder)) << told;
    ASSERT_NE(Ask(port, "GET / HTTP/1.0\r\n\r\n"), "no connection");
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(fds[0]);
    EXPECT_TRUE(Within(std::chrono::seconds(10), [&] { return !fs::exists(folder); })) << folder;
    EXPECT_TRUE(Within(std::chrono::seconds(10),
                       [&] { return Ask(port, "GET / HTTP/1.0\r\n\r\n") == "no connection"; }));
}

TEST_P(WebDavServer, ServesFurtherFoldersEachAtItsOwnPath) {
    zub::testsupport::WebDavServer server(Options());
    zub::testsupport::TempDir a("zub-served");
    zub::testsupport::TempDir b("zub-served");
    const std::string auth = "Authorization: Basic c3lzdGVtOnNlY3JldA==\r\n";
    struct Case {
        const zub::testsupport::TempDir& folder;
        std::string body;
    };
    if (GetParam() == Kind::Apache) {
        EXPECT_THROW(server.Serve(a.path()), std::logic_error);
        return;
    }
    for (const Case& c : {Case{a, "first"}, Case{b, "second one"}}) {
        fs::permissions(c.folder.path(), fs::perms::others_exec, fs::perm_options::add);
        // Written by the test, changed by the server.
        std::ofstream(c.folder.path() / "old") << "old";
        const std::string at = server.Serve(c.folder.path());
        EXPECT_EQ(Ask(server.port(), "PUT " + at + "/new HTTP/1.0\r\n" + auth + "Content-Length: " +
                                         std::to_string(c.body.size()) + "\r\n\r\n" + c.body)
                      .substr(0, 12),
                  "HTTP/1.1 201")
            << at;
        EXPECT_EQ(
            Ask(server.port(), "DELETE " + at + "/old HTTP/1.0\r\n" + auth + "\r\n").substr(0, 12),
            "HTTP/1.1 204")
            << at;
    }
    for (const Case& c : {Case{a, "first"}, Case{b, "second one"}}) {
        std::ifstream in(c.folder.path() / "new");
        const std::string got((std::istreambuf_iterator<char>(in)), {});
        EXPECT_EQ(got, c.body);
        EXPECT_FALSE(fs::exists(c.folder.path() / "old"));
    }
}

TEST_P(WebDavServer, RunsWithoutRootsRights) {
    zub::testsupport::WebDavServer server(Options());
    const fs::path pidFile = server.documents().parent_path() / "run/httpd.pid";
    ASSERT_TRUE(Within(std::chrono::seconds(5), [&] { return fs::exists(pidFile); }));
    struct stat info {};
    ASSERT_EQ(::stat(pidFile.c_str(), &info), 0);
    // Written by the server itself: the user it runs as.
    EXPECT_EQ(info.st_uid, ::geteuid() == 0 ? 65534u : ::geteuid());
}

}  // namespace
