// Path forms of every syntax on arbitrary texts: root, path and canonical
// path come from the input (split at NUL bytes); every operation must stay
// within its buffers and walking up must end.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "p4/sys/pathsys.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string in(reinterpret_cast<const char*>(data), size);
    std::string part[3];
    size_t at = 0;
    for (int i = 0; i < 3; ++i) {
        size_t nul = in.find('\0', at);
        part[i] = in.substr(at, nul == std::string::npos ? std::string::npos : nul - at);
        if (nul == std::string::npos) break;
        at = nul + 1;
    }
    StrRef root(part[0].c_str()), path(part[1].c_str()), canon(part[2].c_str());
    int charset = size ? data[0] % 6 : 0;   // 0 plain, 1 UTF-8, 4 Shift-JIS, 5 EUC-JP

    for (int os = 0; os < 4; ++os) {
        std::unique_ptr<PathSys> p(PathSys::Create(os));
        p->SetCharSet(charset);
        p->Set(path);
        StrBuf target;
        p->IsUnderRoot(root);
        p->GetCanon(root, target);
        p->SetLocal(root, path);
        p->SetCanon(root, canon);
        p->GetCanon(root, target);
        p->Set(path);
        p->Expand();
        StrBuf file;
        for (int steps = 0; p->ToParent(&file); ++steps)
            if (steps > 100000) __builtin_trap();   // walking up must end
    }
    return 0;
}
