// Entry of the web-view tests: the engine runs on the offscreen platform, without a GPU
// and without its sandbox, which refuses root and needs user namespaces that containers
// often lack; these tests load pages of 127.0.0.1 only. As in the program, nothing is set
// for the engine before the application exists: it is prepared when the first page opens.
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>

// The engine's own code frees some objects through a base of another size and keeps
// allocations until exit; neither is ours to fix, so AddressSanitizer builds of this
// program leave those two checks out. The leak check is also skipped at exit (below),
// since an ASAN_OPTIONS of the caller that asks for it overrides this default.
extern "C" __attribute__((visibility("default"), used)) const char *__asan_default_options()
{
    return "new_delete_type_mismatch=0:detect_leaks=0";
}

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + CORVELLO_OFFSCREEN_CONFIG);
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    flags += " --disable-gpu --no-sandbox";
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int rc = RUN_ALL_TESTS();
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(rc);
}
