#include "arm/builds.h"

#include <stdexcept>

#include "config/builds.h"

namespace sim::arm {

const std::vector<const BuildWiring*>& builds()
{
    // Every entry of the table of builds, by name: arm_builds.inc, written
    // when the tree is configured, lists them as VELM_BUILD(entry).  Each
    // runs on its board of the simulated board's own table.
    static const char* const names[] = {
#define VELM_BUILD(entry) VELM_APPLY(VELM_VALUE_name, entry),
#include "arm_builds.inc"
#undef VELM_BUILD
    };
    static const std::vector<const BuildWiring*> all = [] {
        std::vector<const BuildWiring*> v;
        for (const char* name : names) {
            const BuildWiring* b = find_build_board(name);
            if (!b)
                throw std::logic_error(std::string("the simulated board has no board for the build ") + name);
            v.push_back(b);
        }
        return v;
    }();
    return all;
}

const BuildWiring* find_build(const std::string& name)
{
    for (const BuildWiring* b : builds())
        if (name == b->name)
            return b;
    return nullptr;
}

}  // namespace sim::arm
