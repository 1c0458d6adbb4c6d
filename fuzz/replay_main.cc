// Replays fuzz inputs through a target's LLVMFuzzerTestOneInput: every file
// named on the command line, and every file inside each folder named.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <vector>

// Drives one fuzz target without a fuzzing engine. main first lets the target's optional
// initializer see and change the arguments. It then stats each argument: a folder has every entry
// except . and .. passed to RunOne, and anything else is passed directly. RunOne reads the whole
// file with ReadAll and hands an exact-size heap copy to the target. Only unreadable inputs count
// as failures; a target that aborts ends the process itself.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
// Weak, so its address is null when the target does not define it; main tests that before calling.
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

static bool ReadAll(const std::string& path, std::vector<uint8_t>& out) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
    std::fclose(f);
    return true;
}

static int RunOne(const std::string& path) {
    std::vector<uint8_t> data;
    if (!ReadAll(path, data)) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return 1;
    }
    // Copy into an exact-size heap block so that the sanitizers see overreads.
    uint8_t* copy = static_cast<uint8_t*>(std::malloc(data.size() ? data.size() : 1));
    // An empty input still gets a one-byte block, so the target is called with a real pointer and
    // size 0.
    if (!data.empty()) std::copy(data.begin(), data.end(), copy);
    LLVMFuzzerTestOneInput(copy, data.size());
    std::free(copy);
    return 0;
}

int main(int argc, char** argv) {
    if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
    int failures = 0, count = 0;
    for (int i = 1; i < argc; ++i) {
        struct stat st;
        if (stat(argv[i], &st) != 0) {
            std::fprintf(stderr, "no such corpus: %s\n", argv[i]);
            // A missing path stops the whole run with 1, even after earlier inputs were replayed.
            return 1;
        }
        if (S_ISDIR(st.st_mode)) {
            DIR* d = opendir(argv[i]);
            while (dirent* e = readdir(d)) {
                std::string name = e->d_name;
                if (name == "." || name == "..") continue;
                failures += RunOne(std::string(argv[i]) + "/" + name);
                ++count;
            }
            closedir(d);
        } else {
            failures += RunOne(argv[i]);
            ++count;
        }
    }
    std::fprintf(stderr, "replayed %d inputs\n", count);
    // count includes the unreadable inputs; the exit status is 1 if any input could not be read.
    return failures ? 1 : 0;
}
