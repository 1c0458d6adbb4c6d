// Feeds arbitrary bytes as the host's input to the command reader and the
// list and record readers of the host connection.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <fcntl.h>
#include <vector>

#include "Common/Changes.h"
#include "Common/Connection.h"
#include "Common/VersionedAsset.h"

namespace {

// Points standard input at `data` and standard output at /dev/null for the
// life of the object.
class Redirect {
  public:
    Redirect(const uint8_t* data, size_t size) {
        m_In = dup(0);
        m_Out = dup(1);
        int in = memfd_create("host-input", 0);
        size_t done = 0;
        while (done < size) {
            ssize_t n = write(in, data + done, size - done);
            if (n <= 0) abort();
            done += static_cast<size_t>(n);
        }
        lseek(in, 0, SEEK_SET);
        dup2(in, 0);
        close(in);
        int out = open("/dev/null", O_WRONLY);
        dup2(out, 1);
        close(out);
    }
    ~Redirect() {
        dup2(m_In, 0);
        dup2(m_Out, 1);
        close(m_In);
        close(m_Out);
    }

  private:
    int m_In, m_Out;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    size_t lines = 1;
    for (size_t i = 0; i < size; ++i) lines += data[i] == '\n';

    Redirect redirect(data, size);
    Connection conn("/dev/null");
    conn.Log().SetLogLevel(LOG_DEBUG);
    CommandArgs args;
    // Every turn consumes at least one line, so input ends the loop; the
    // bound only guards against a reader that stops consuming.
    // Input that ends inside a command's data throws HostInputEnded, and
    // only then.
    try {
        for (size_t turn = 0; turn <= lines + 1; ++turn) {
            OlvanCommand cmd = conn.ReadCommand(args);
            if (cmd == OCOM_Invalid || cmd == OCOM_Shutdown) return 0;
            if (args.empty()) abort();
            switch (cmd % 4) {
                case 0: {
                    VersionedAssetList assets;
                    conn >> assets;
                    if (assets.size() > lines) abort();
                    conn << assets;
                    break;
                }
                case 1: {
                    std::vector<std::string> strings;
                    conn >> strings;
                    if (strings.size() > lines) abort();
                    conn << strings;
                    break;
                }
                case 2: {
                    Changelist change;
                    conn >> change;
                    conn << change;
                    break;
                }
                default: {
                    std::string peeked, line;
                    conn.PeekLine(peeked);
                    conn >> line;
                    if (peeked != line) abort();
                    conn.DataLine(line);
                    break;
                }
            }
            conn.EndResponse();
        }
    } catch (const HostInputEnded&) {
        if (!conn.IsEOF()) abort();
        return 0;
    }
    abort();
}
