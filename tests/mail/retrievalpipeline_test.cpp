// Which listed messages an incoming run asks for: LIST's sizes against the size bound.
#include "mail/retrievalpipeline.h"

#include <gtest/gtest.h>
#include <utility>

namespace {

// One listing and what the run is expected to make of it; handled is how many messages, numbered
// from 1, the run considers.
struct PassOverCase {
    const char* name;
    int handled;
    QHash<int, qint64> sizes; // as LIST gave them
    std::vector<int> retrieved;
    // The messages the callback reports, with their listed sizes, in the order it reports them.
    std::vector<std::pair<int, qint64>> passedOver;
};

class MessagesToRetrieveTest : public ::testing::TestWithParam<PassOverCase> {};

TEST_P(MessagesToRetrieveTest, ListedLargerThanTheBoundStaysOnTheServer)
{
    const PassOverCase& c = GetParam();
    std::vector<std::pair<int, qint64>> passedOver;
    // The bound is 1000, so a listed size of exactly 1000 is retrieved and 1001 is passed over.
    const std::vector<int> retrieved =
        Mail::messagesToRetrieve(c.handled, c.sizes, 1000, [&](int number, qint64 size) {
            passedOver.emplace_back(number, size);
        });
    EXPECT_EQ(retrieved, c.retrieved);
    EXPECT_EQ(passedOver, c.passedOver);
}

// A number LIST gave no size for is retrieved, and a size listed above handled (3 when handled is
// 2) is ignored; 5000000000 needs more than 32 bits.
INSTANTIATE_TEST_SUITE_P(
    Listings, MessagesToRetrieveTest,
    ::testing::Values(PassOverCase{"EmptyMailbox", 0, {}, {}, {}},
                      PassOverCase{"NothingListed", 3, {}, {1, 2, 3}, {}},
                      PassOverCase{"BoundItselfIsRetrieved", 2, {{1, 1000}, {2, 999}}, {1, 2}, {}},
                      PassOverCase{"LargerOnesPassedOverInOrder",
                                   4,
                                   {{1, 1001}, {2, 10}, {3, 5000000000}, {4, 1}},
                                   {2, 4},
                                   {{1, 1001}, {3, 5000000000}}},
                      PassOverCase{"OnlyTheHandledOnes", 2, {{3, 99999}}, {1, 2}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
