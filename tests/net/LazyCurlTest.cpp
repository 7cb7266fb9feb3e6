#include "platform/net/LazyCurl.h"
#include "platform/net/FtpClient.h"
#include "platform/net/HttpClient.h"

#include <QFile>

#include <cstdio>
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

// A libcurl that is missing, or lacks a function (an older one), is never used: every
// transfer, HTTP or FTP, fails saying why, the reason is logged once, and the program goes on.
// The stand-in's functions all abort, so using any part of it ends the process.
TEST(LazyCurl, UnusableLibraryFailsEveryTransferAndTheProgramGoesOn)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct {
        const char *name;
        const char *library;
        const char *reason;
    } cases[] = {
        {"lacks a function", CORVELLO_CURL_LACKING, "has no curl_multi_poll"},
        {"missing", CORVELLO_CURL_MISSING, "no-such-libcurl.so.4 cannot be loaded"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(
            {
                net::detail::setCurlLibrary(c.library);
                const QString reason = QString::fromLatin1(c.reason);
                const net::HttpResponse first = net::HttpClient().get(QStringLiteral("http://127.0.0.1:1/"));
                const net::HttpResponse second
                    = net::HttpClient().postForm(QStringLiteral("http://127.0.0.1:1/"), "a=1");
                const net::FtpResult ftp = net::FtpClient().connect(
                    QStringLiteral("127.0.0.1"), 1, QStringLiteral("u"), QStringLiteral("p"));
                std::fprintf(stderr, "[%s] [%s] [%s]\n", qPrintable(first.error), qPrintable(second.error),
                    qPrintable(ftp.error));
                const bool failedSayingWhy = !first.ok && first.error.contains(reason) && !second.ok
                    && second.error == first.error && !ftp.ok && ftp.error.contains(reason);
                std::_Exit(failedSayingWhy && net::detail::curlUnavailable().contains(reason) ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), c.reason);
    }
}
