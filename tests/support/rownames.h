// Names for the rows of parameterised tables. A row type derives from NamedRow and is
// written as before, its name first:
//
//   struct DayCase : TestSupport::NamedRow {
//       int day;
//       bool due;
//   };
//   INSTANTIATE_TEST_SUITE_P(Days, DayTest, testing::Values(DayCase{"first_day", 1, true}),
//                            TestSupport::RowName{});
//
// RowName makes the row's name the last part of the test's name ("Days/DayTest.X/first_day"),
// and GoogleTest prints a row as its name where it shows the parameter (a failure's
// "GetParam() = first_day", the test list) instead of the row's raw bytes.
#pragma once

#include <gtest/gtest.h>
#include <ostream>
#include <string>

namespace TestSupport {

struct NamedRow {
    const char* name; // letters, digits and '_' only: it is part of the test's name

    // Found by argument-dependent lookup for every type derived from this one, wherever that
    // type is declared (GoogleTest prints through operator<< when there is no PrintTo).
    friend std::ostream& operator<<(std::ostream& os, const NamedRow& row)
    {
        return os << row.name;
    }
};

// The name generator of INSTANTIATE_TEST_SUITE_P for rows with a `name`.
struct RowName {
    template <typename Row> std::string operator()(const testing::TestParamInfo<Row>& info) const
    {
        return info.param.name;
    }
};

} // namespace TestSupport
