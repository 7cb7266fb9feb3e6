/*
 * Shows the content viewer once per opener class name and checks the texts it builds on show from
 * fields set beforehand. FOwerClass chooses the heading band and the caption of the first line.
 * The publish line and the content are checked too, with the content split on CRLF or LF alike.
 * FFileName decides whether the icon and the attachment name appear.
 */
#include "client/browse/ShowContent.h"
#include "client/widgets/ClickLabel.h"
#include "tests/support/ShellFixtures.h"
#include "tests/support/TempProgramDir.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <gtest/gtest.h>

namespace {

TEST(ShowContent, BandIconAndFirstLineFollowTheOpener)
{
    testing_support::TempProgramDir dir;
    shell_testing::linkPictures(dir.path());
    // The one existing attachment; cases without an icon point at a missing file instead.
    dir.writeFile(QStringLiteral("RecommandRead\\u\\讲义.doc"), "doc");
    // For TfrmMyKejian the first line puts FTeacher after a subject caption rather than a teacher
    // caption. An unknown opener gets an empty band and the bare caption without the name.
    const struct {
        const char *owner;
        QString band;
        QString first;
        bool icon;
    } cases[] = {
        {"TfrmClassNotice", QStringLiteral("        班级公告"), QStringLiteral("发布老师：王老师"), true},
        {"TfrmRecommandReading", QStringLiteral("        推荐阅读"), QStringLiteral("发布老师：王老师"), true},
        {"TfrmMyKejian", QStringLiteral("        我的作业"), QStringLiteral("科目：王老师"), true},
        {"TfrmOther", QString(), QStringLiteral("发布老师："), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.owner);
        TfrmShowContent viewer(nullptr);
        viewer.FOwerClass = QLatin1String(c.owner);
        viewer.FTeacher = QStringLiteral("王老师");
        viewer.FPublishDate = QStringLiteral("2026-03-11 09:00:00");
        viewer.FTitle = QStringLiteral("标题");
        // Mixed line breaks: both CRLF and a lone LF end a line, giving three lines.
        viewer.FContent = QStringLiteral("一\r\n二\n三");
        viewer.FFileName
            = c.icon ? dir.file(QStringLiteral("RecommandRead\\u\\讲义.doc")) : dir.file(QStringLiteral("gone.doc"));
        viewer.show();
        EXPECT_EQ(viewer.Label3->text(), c.band);
        EXPECT_EQ(viewer.lblTeacher->text(), c.first);
        // The icon appears exactly when FFileName names a file that exists.
        EXPECT_EQ(!viewer.Image1->pixmap().isNull(), c.icon);
        EXPECT_EQ(viewer.lblPublishTime->text(), QStringLiteral("发布时间：2026-03-11 09:00:00"));
        EXPECT_EQ(viewer.memContent->toPlainText().split('\n'),
            (QStringList {QStringLiteral("一"), QStringLiteral("二"), QStringLiteral("三")}));
        // The attachment line shows only for a file that exists, by its name without folder.
        EXPECT_EQ(viewer.lblAttach->isVisible(), c.icon);
        if (c.icon) {
            EXPECT_EQ(viewer.lblAttach->text(), QStringLiteral("讲义.doc"));
        }
    }
}

} // namespace
