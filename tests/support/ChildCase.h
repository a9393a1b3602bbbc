#pragma once

#include <gtest/gtest.h>

#include <QtGlobal>

namespace tessvale::test {

template <typename Case>
bool registerChildCase(const char* suite, const char* name, const char* variable, const char* file, int line)
{
    if (qEnvironmentVariableIsEmpty(variable))
        return false;
    ::testing::RegisterTest(suite, name, nullptr, nullptr, file, line, []() -> ::testing::Test* { return new Case; });
    return true;
}

} // namespace tessvale::test

// The half of a test that runs in a child process the test starts with `variable` set (and a filter
// naming this case): registered only there, so no other run lists it or skips it.
//   TESSVALE_CHILD_TEST(Suite, Name, "TESSVALE_..._CHILD") { ...body... }
#define TESSVALE_CHILD_TEST(suite, name, variable)                                                                     \
    class suite##_##name##_ChildCase : public ::testing::Test                                                          \
    {                                                                                                                  \
    public:                                                                                                            \
        void TestBody() override;                                                                                      \
    };                                                                                                                 \
    [[maybe_unused]] static const bool suite##_##name##_childRegistered                                                \
        = ::tessvale::test::registerChildCase<suite##_##name##_ChildCase>(                                             \
            #suite, #name, variable, __FILE__, __LINE__);                                                              \
    void suite##_##name##_ChildCase::TestBody()
