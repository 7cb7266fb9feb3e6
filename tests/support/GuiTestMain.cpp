// Entry of GUI test programs: Qt's offscreen platform with a 1440x900 screen (the default
// offscreen screen is below the client's minimum). A copy started on an X server by
// rerunOnDisplay keeps the platform it was given.
#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("CORVELLO_TEST_ON_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + CORVELLO_OFFSCREEN_CONFIG);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
