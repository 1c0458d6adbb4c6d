// A process environment of the test's own choosing: everything but PATH
// is cleared (as under `env -i`) and the given variables are set; the old
// environment comes back when the object goes.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace envtest {

class ExplicitEnv {
  public:
    ExplicitEnv(std::vector<std::pair<std::string, std::string>> vars = {});
    ~ExplicitEnv();
    ExplicitEnv(const ExplicitEnv&) = delete;
    ExplicitEnv& operator=(const ExplicitEnv&) = delete;

  private:
    std::vector<std::string> saved;
};

}  // namespace envtest
