#include "platform/net/HttpClient.h"

#include <QFile>

#include <cstdlib>
#include <gtest/gtest.h>

namespace {

bool curlMapped()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("/libcurl");
}

} // namespace

// libcurl, and the libraries it brings, load with the first transfer and not with the program.
// Checked in a process of its own, which nothing ran a transfer in before.
TEST(LazyCurl, LibraryLoadsWithTheFirstTransfer)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const bool atStart = curlMapped();
            // Port 1 refuses at once: the transfer fails, but libcurl ran it.
            const net::HttpResponse r = net::HttpClient().get(QStringLiteral("http://127.0.0.1:1/"));
            std::_Exit(!atStart && curlMapped() && !r.ok && !r.error.isEmpty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
