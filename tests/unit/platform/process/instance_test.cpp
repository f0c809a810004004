// The single-instance mutex and window lookup across two processes.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/gui/window.h"
#include "platform/process/instance.h"

// Handed to posix_spawn so that the peer inherits VOKDNSOPT_ROOT and works in the same sandbox as
// the test. The variable must therefore be set before a Peer is built.
extern char** environ;

namespace {

using namespace platform::gui;

// Must stay equal to the narrow name that Peer passes on the command line, or the two processes
// would take different mutexes.
const wchar_t* const MutexName = L"{F046F58F-B942-450f-9341-8BBD58D180E8}";

// The first instance, in its own process.
class Peer {
public:
    // Starts the peer with its standard input and output on pipes. The mode "window" makes it open
    // a window; another mode makes it hold only the mutex.
    explicit Peer(const char* mode) {
        int in[2], out[2];
        // Close-on-exec keeps the parent's pipe ends out of the child. Otherwise the peer would
        // hold the write end of its own input and never see it close. The copies made by dup2 as 0
        // and 1 lose the flag and survive the exec.
        EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
        EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        const std::string name = "{F046F58F-B942-450f-9341-8BBD58D180E8}";
        char* argv[] = {const_cast<char*>(INSTANCE_PEER), const_cast<char*>(mode),
                        const_cast<char*>(name.c_str()), nullptr};
        EXPECT_EQ(posix_spawn(&pid_, INSTANCE_PEER, &actions, nullptr, argv, environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        // Only the parent's ends are kept. With the child's write end closed here, a read sees end
        // of file once the peer exits.
        input_ = in[1];
        output_ = out[0];
    }
    ~Peer() {
        // Closing the input first tells the peer to finish; waiting first could block until its
        // own time limit runs out.
        CloseInput();
        // After an explicit Wait() pid_ is -1, so the child is not waited for twice.
        if (pid_ > 0) Wait();
        ::close(output_);
    }
    // One line of the peer's output, waiting at most a few seconds.
    std::string ReadLine() {
        std::string line;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd p{output_, POLLIN, 0};
            // Polling in slices of 100 ms lets the loop check its deadline again while the peer is
            // silent.
            if (::poll(&p, 1, 100) <= 0) continue;
            char c;
            // Reading single bytes stops exactly at the newline, so the next call starts with the
            // next line. End of file or an error returns what has been gathered so far.
            if (::read(output_, &c, 1) != 1) break;
            if (c == '\n') return line;
            line += c;
        }
        return line;
    }
    void CloseInput() {
        // The -1 set afterwards makes a second call harmless, which the destructor relies on after
        // a test has closed the input itself.
        if (input_ >= 0) ::close(input_);
        input_ = -1;
    }
    int Wait() {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        // A peer ended by a signal has no exit code and gives -1.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
};

// Gives each test a fresh root folder, so lock files and sockets left by one test are not found by
// the next.
class Instance : public ::testing::Test {
protected:
    void SetUp() override {
        char folder[] = "/tmp/vok-instance-XXXXXX";
        ASSERT_NE(::mkdtemp(folder), nullptr);
        root_ = folder;
        ::setenv("VOKDNSOPT_ROOT", folder, 1);
        ASSERT_TRUE(UseHeadlessHost());
    }
    void TearDown() override {
        std::error_code ignored;
        // The error code keeps a failed cleanup from throwing out of the teardown.
        std::filesystem::remove_all(root_, ignored);
    }
    std::string root_;
};

TEST_F(Instance, SecondInstanceFindsAndFlashesTheFirstWindow) {
    Peer first("window");
    // The peer prints "ready" only after taking the mutex and creating its window, so the lookups
    // below cannot run too early.
    ASSERT_EQ(first.ReadLine(), "ready");
    const platform::NamedMutex mutex = platform::CreateNamedMutex(MutexName);
    ASSERT_TRUE(mutex.created);
    EXPECT_TRUE(mutex.alreadyExisted);
    HWND window = FindWindow(L"NRVokDnsOpt", nullptr);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(IsWindow(window));
    EXPECT_EQ(FindWindow(L"NRVokDnsOpt", nullptr), window);  // one handle per remote window
    EXPECT_TRUE(FlashWindow(window, TRUE));
    // The flash reaches the other process: its loop ends once its own window's flash count is
    // above 0, and it prints that count.
    EXPECT_EQ(first.ReadLine(), "flashed 1");
    EXPECT_EQ(first.Wait(), 0);
    // A class the first instance has no window of is not found.
    EXPECT_EQ(FindWindow(L"SomeOtherClass", nullptr), nullptr);
}

TEST_F(Instance, MutexHeldBeforeTheWindowExistsFindsNothing) {
    Peer first("nowindow");
    ASSERT_EQ(first.ReadLine(), "ready");
    EXPECT_TRUE(platform::CreateNamedMutex(MutexName).alreadyExisted);
    EXPECT_EQ(FindWindow(L"NRVokDnsOpt", nullptr), nullptr);
    // Without a window nothing can be flashed, so closing the input is what ends this peer.
    first.CloseInput();
    EXPECT_EQ(first.ReadLine(), "flashed 0");
    // The peer must have exited before the mutex is tried again, because its lock is held until
    // then.
    EXPECT_EQ(first.Wait(), 0);
    // The holder has gone: the lock is free again and this process takes it.
    const platform::NamedMutex again = platform::CreateNamedMutex(MutexName);
    EXPECT_TRUE(again.created);
    EXPECT_FALSE(again.alreadyExisted);
    // Now a later instance finds it taken.
    Peer second("window");
    EXPECT_EQ(second.ReadLine(), "taken");
    // Exit code 2 is the peer's answer to a taken mutex, given before it would open a window.
    EXPECT_EQ(second.Wait(), 2);
}

TEST_F(Instance, NamesAreIndependentAndStayHeld) {
    EXPECT_FALSE(platform::CreateNamedMutex(L"first").alreadyExisted);
    // The result of the first call is already destroyed, yet the name is still taken: the process
    // keeps the lock beyond the life of the returned object.
    EXPECT_TRUE(platform::CreateNamedMutex(L"first").alreadyExisted);
    EXPECT_FALSE(platform::CreateNamedMutex(L"second/../odd name").alreadyExisted);
    EXPECT_FALSE(platform::CreateNamedMutex(L"").created);
    // The lock files live in the sandbox's private run folder.
    EXPECT_EQ(platform::RuntimeFolder(), root_ + "/run");
    EXPECT_EQ(::access((root_ + "/run/vok-mutex-first.lock").c_str(), F_OK), 0);
    // The slash and the blank become underscores while the dots stay, so a name cannot lead out of
    // the run folder.
    EXPECT_EQ(::access((root_ + "/run/vok-mutex-second_.._odd_name.lock").c_str(), F_OK), 0);
}

}  // namespace

namespace {

// A listener of another user at the socket path answers anything it is asked.
TEST_F(Instance, AnswersFromAnotherUsersSocketAreNotBelieved) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to listen as another user";
    char made[] = "/tmp/vok-other-user-XXXXXX";
    ASSERT_NE(::mkdtemp(made), nullptr);
    const std::string folder = made;
    // mkdtemp makes a folder only its owner can enter, so it is handed to the user id under which
    // the child creates its socket.
    ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
    const std::string path = folder + "/vok-mutex-x.sock";
    // The child writes one byte here once it is listening, which keeps the parent from connecting
    // too early.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::alarm(10);
        // The group goes first, because a process that has given up root may no longer change it.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 1) != 0)
            ::_exit(4);
        (void)!::write(ready[1], "r", 1);
        const int talk = ::accept(fd, nullptr, nullptr);
        char buffer[256];
        (void)!::read(talk, buffer, sizeof buffer);
        (void)!::write(talk, "12345\n", 6);
        ::_exit(0);
    }
    ::close(ready[1]);
    char c = 0;
    // The parent's write end is closed above, so a child that fails early gives end of file and a
    // failed assertion, not a hang.
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ::close(ready[0]);
    // The child replies "12345", which could pass for a window handle. The empty result shows that
    // the reply was dropped because of who owns the listener.
    EXPECT_EQ(platform::AskInstance(path, "find NRVokDnsOpt\t"), "");
    ::kill(child, SIGKILL);
    // The child may still be blocked in accept, so it is killed and then reaped here.
    int status = 0;
    ::waitpid(child, &status, 0);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

}  // namespace
