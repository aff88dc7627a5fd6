#include "ui/UiTestSupport.h"

// Registered before gtest_main runs the tests.
static ::testing::Environment* const frameworkEnvironment =
    ::testing::AddGlobalTestEnvironment (new uitest::FrameworkEnvironment());
