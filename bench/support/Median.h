#pragma once

#include <algorithm>
#include <vector>

namespace bench {

// The middle run of a few: one disturbed run does not move it.
inline double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace bench
