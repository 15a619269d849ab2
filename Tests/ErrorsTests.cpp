/*
 * Pins what ErrorReporter keeps: texts in order of arrival, with "-" as the answer while there are
 * none.
 */
#include "Utils/Errors.h"

#include <gtest/gtest.h>

TEST(ErrorReporter, KeepsTextsInOrderUntilCleared)
{
    ErrorReporter reporter;
    EXPECT_EQ(reporter.GetLastErrorString(), "-");
    reporter.reportError(std::string("A"));
    reporter.reportError(std::string("B"));
    EXPECT_EQ(reporter.GetLastErrorString(), "B");
    // The old content must be replaced, not appended to.
    std::vector<std::string> list { "stale" };
    reporter.GetErrorList(list);
    EXPECT_EQ(list, (std::vector<std::string> { "A", "B" }));
    reporter.ClearErrors();
    EXPECT_EQ(reporter.GetLastErrorString(), "-");
}

TEST(ErrorReporter, RecordsStandardExceptionsOnly)
{
    ErrorReporter reporter;
    // A null pointer holds nothing to rethrow and must add no text.
    reporter.reportError(std::exception_ptr());
    EXPECT_EQ(reporter.GetLastErrorString(), "-");

    reporter.reportError(std::make_exception_ptr(std::runtime_error("boom")));
    EXPECT_EQ(reporter.GetLastErrorString(), "boom");

    // An int is no std::exception, so it passes through to the caller and the list still holds
    // only "boom".
    EXPECT_THROW(reporter.reportError(std::make_exception_ptr(42)), int);
    std::vector<std::string> list;
    reporter.GetErrorList(list);
    EXPECT_EQ(list.size(), 1u);
}
