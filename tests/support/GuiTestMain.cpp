// Entry of GUI test programs: Qt's offscreen platform with a 1440x900 screen (the default
// offscreen screen is below the client's minimum).
#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + CORVELLO_OFFSCREEN_CONFIG);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
