#pragma once
// Helpers of the quadtree tests: walking a query's result list and
// comparing it as a set. Both trees thread their results through
// GetNextResult and GetPrevResult.

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace mtest {

// The list from head on, checking every back link; stops after 100000
// entries so that a looping list fails instead of hanging.
template <typename T>
std::vector<T*> Walk(T* head)
{
    std::vector<T*> out;
    T* prev = nullptr;
    for (T* it = head; it && out.size() < 100000; it = it->GetNextResult()) {
        EXPECT_EQ(it->GetPrevResult(), prev);
        out.push_back(it);
        prev = it;
    }
    return out;
}

template <typename T>
std::set<T*> AsSet(const std::vector<T*>& v)
{
    std::set<T*> s(v.begin(), v.end());
    EXPECT_EQ(s.size(), v.size()) << "an entry was returned twice";
    return s;
}

}  // namespace mtest
