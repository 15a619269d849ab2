#include "Server/ServerConnection.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // As the application does before it exits: downloads that tests left running end while
    // the network library's own objects still exist.
    ServerConnection::Shared().Teardown();
    return result;
}
