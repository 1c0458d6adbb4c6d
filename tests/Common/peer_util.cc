/*
 * Runs a child process for the tests, with its standard input fed from a pipe or a temporary file,
 * its output drained through a pipe, and its errors captured in a temporary file. Run forks,
 * points the child's descriptors at these, and execs the program. The parent then polls, reading
 * output and writing the input still pending in one loop so neither side stalls on a full pipe,
 * until the output closes or the deadline passes. Afterwards it waits up to two more seconds for
 * the child to exit, killing it if it has not, and reads the error file back.
 */
#include "peer_util.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include "testsupport/tempdir.h"

namespace peer {

// The build directory macro and the relative path join into one string literal at compile time.
std::string HostPeer() { return VARNEL_BINARY_DIR "/tests/Common/host_peer"; }

namespace {
// An unnamed temporary file holding `text`, read from its start.
FILE* TempFileWith(const std::string& text) {
    FILE* f = tmpfile();
    // The file is rewound after writing, so the child reads from its start; on any failure the
    // file is closed and null returned.
    if (f && (fwrite(text.data(), 1, text.size(), f) != text.size() || fflush(f) != 0 ||
              fseek(f, 0, SEEK_SET) != 0)) {
        fclose(f);
        return nullptr;
    }
    return f;
}
}  // namespace

Result Run(const std::vector<std::string>& argv, const std::string& input, Input from,
           double timeoutSeconds) {
    Result result;
    int in[2], out[2];
    // With close-on-exec, only the ends duplicated onto descriptors 0 and 1 survive execv. If the
    // child kept out[1] open, the parent would never see end of output.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return result;
    FILE* inFile = from == Input::File ? TempFileWith(input) : nullptr;
    FILE* errFile = tmpfile();
    // Returns a default Result on setup failure: status -1, no output, not timed out.
    if ((from == Input::File && !inFile) || !errFile) return result;

    pid_t pid = fork();
    if (pid == 0) {
        // The duplicate shares the temporary file's offset, which was set back to 0, so the child
        // reads the whole input.
        dup2(inFile ? fileno(inFile) : in[0], 0);
        dup2(out[1], 1);
        dup2(fileno(errFile), 2);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        // Reached only if execv fails. _exit skips exit handlers and stdio flushing in the forked
        // copy, and 127 becomes the status.
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    // Non-blocking, so a write to a full pipe returns EAGAIN instead of hanging while the child is
    // not reading.
    fcntl(in[1], F_SETFL, O_NONBLOCK);
    // Writing after the child closes its input then fails with EPIPE instead of killing the test
    // process.
    signal(SIGPIPE, SIG_IGN);

    auto deadline = std::chrono::steady_clock::now() +
                    std::chrono::milliseconds(static_cast<long>(timeoutSeconds * 1000));
    // In file mode there is nothing to send, so the pipe is closed at once; in pipe mode empty
    // input is closed by the first call below as well.
    size_t written = inFile ? input.size() : 0;  // a file holds it all already
    int inFd = in[1];
    bool outOpen = true;
    // Closing the write end once all input is sent gives the child end of file.
    auto maybeCloseInput = [&]() {
        if (inFd < 0 || written < input.size()) return;
        close(inFd);
        inFd = -1;
    };
    maybeCloseInput();
    while (outOpen) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0) {
            result.timedOut = true;
            break;
        }
        pollfd fds[2];
        int n = 0;
        fds[n++] = {out[0], POLLIN, 0};
        // The input end is polled only while bytes remain, so a finished input does not wake poll
        // again.
        if (inFd >= 0 && written < input.size()) fds[n++] = {inFd, POLLOUT, 0};
        // An interrupted poll is retried; any other poll failure ends the loop.
        if (poll(fds, n, static_cast<int>(left)) < 0 && errno != EINTR) break;
        // After the child exits this also fires for POLLHUP, and the read then returns 0, which
        // ends the loop.
        if (fds[0].revents) {
            char buf[65536];
            ssize_t r = read(out[0], buf, sizeof buf);
            if (r > 0)
                result.output.append(buf, static_cast<size_t>(r));
            else if (r == 0 || errno != EINTR)
                outOpen = false;
        }
        if (n > 1 && fds[1].revents) {
            ssize_t w = write(inFd, input.data() + written, input.size() - written);
            if (w > 0)
                written += static_cast<size_t>(w);
            else if (w < 0 && errno != EAGAIN && errno != EINTR)
                written = input.size();  // the child stopped reading
        }
        maybeCloseInput();
    }
    if (inFd >= 0) close(inFd);
    close(out[0]);
    if (result.timedOut) kill(pid, SIGKILL);

    int status = 0;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline + std::chrono::seconds(2) - std::chrono::steady_clock::now());
    if (!testsupport::WaitChild(pid, left.count() > 0 ? (int)left.count() : 0, &status)) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        result.timedOut = true;
    }
    // Death by a signal, such as the kill above, gives status -1.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;

    char buf[4096];
    // The child's writes moved the shared file offset, so the file is rewound before reading it.
    rewind(errFile);
    for (size_t n; (n = fread(buf, 1, sizeof buf, errFile)) > 0;) result.errors.append(buf, n);
    fclose(errFile);
    if (inFile) fclose(inFile);
    return result;
}

}  // namespace peer
