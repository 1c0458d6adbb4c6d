// The reconcile add scan over a tree of small files (100,000 by default;
// the first argument sets the count), with the view check and the default
// ignore rules in force:
// - without digests, against `find . -type f`;
// - with digests, against `find . -type f -print0 | xargs -0 md5sum`.
// Both baselines write to /dev/null; each pair runs back to back with a
// warm cache.  Aim: within 1.5x of each (ratio >= 0.67).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "bench_util.h"
#include "p4/client/client.h"
#include "p4/client/clientreconcile.h"
#include "p4/dbsupp/mapapi.h"
#include "p4/support/error.h"
#include "p4/support/strarray.h"

namespace {

// n files of 256 bytes to 4 KiB, 100 to a directory, 10 directories to a
// parent directory.
void MakeTree(const std::string& root, int n)
{
    std::mt19937 rng(7);
    std::string data(4096, 'x');
    for (char& c : data)
        c = static_cast<char>('a' + rng() % 26);
    for (int i = 0; i < n; ++i) {
        std::string top = root + "/t" + std::to_string(i / 1000);
        std::string dir = top + "/d" + std::to_string(i / 100 % 10);
        if (i % 1000 == 0)
            mkdir(top.c_str(), 0755);
        if (i % 100 == 0)
            mkdir(dir.c_str(), 0755);
        std::string path = dir + "/f" + std::to_string(i) + ".txt";
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        size_t len = 256 + rng() % (4096 - 256);
        if (fd < 0 || write(fd, data.data(), len) != static_cast<ssize_t>(len)) {
            std::perror(path.c_str());
            std::exit(1);
        }
        close(fd);
    }
}

size_t Scan(Client& client, const std::string& root, bool digests)
{
    MapApi map;
    map.Insert(StrRef((root + "/...").c_str()), MapInclude);
    StrArray files, sums;
    int hasIndex = 0;
    Error e;
    clientTraverseDirs(&client, root.c_str(), 1, 0, digests, &map, &files, nullptr, &sums, hasIndex,
                       nullptr, nullptr, &e);
    return static_cast<size_t>(files.Count());
}

void Shell(const std::string& cmd)
{
    if (std::system(cmd.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", cmd.c_str());
        std::exit(1);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    int n = argc > 1 ? std::atoi(argv[1]) : 100000;
    int pairs = argc > 2 ? std::atoi(argv[2]) : 5;
    char tmpl[] = "/tmp/reconcile-bench-XXXXXX";
    if (!mkdtemp(tmpl))
        return 1;
    std::string root = tmpl;
    MakeTree(root, n);

    Client client;
    size_t found = Scan(client, root, false);  // warms the cache
    if (found != static_cast<size_t>(n)) {
        std::fprintf(stderr, "scan found %zu of %d files\n", found, n);
        return 1;
    }
    std::string cd = "cd '" + root + "' && ";

    bench::Paired plain = bench::RunPaired(
        pairs, [&] { Scan(client, root, false); },
        [&] { Shell(cd + "find . -type f > /dev/null"); });
    bench::ReportPaired("reconcile_scan_vs_find", plain, n / 1000.0, "kfiles/s", 0.67);

    bench::Paired digests = bench::RunPaired(
        pairs, [&] { Scan(client, root, true); },
        [&] { Shell(cd + "find . -type f -print0 | xargs -0 md5sum > /dev/null"); });
    bench::ReportPaired("reconcile_scan_digests_vs_md5sum", digests, n / 1000.0, "kfiles/s", 0.67);

    Shell("rm -rf '" + root + "'");
    return 0;
}
