// The weekly wrong-question collection, the self-assessed score and the score digits.
#include "client/data/CompressedXml.h"
#include "client/data/DM.h"
#include "client/data/Global.h"
#include "client/papermodel/TestBaseObj.h"
#include "client/papermodel/TestQuestionBase.h"
#include "client/papermodel/WeekErrorList.h"
#include "client/papermodel/WeekErrorList2.h"
#include "client/papers/Factory.h"
#include "client/papers/PaperResults.h"
#include "client/papers/PreviewWeekErrorFrm.h"
#include "platform/base/Ansi.h"
#include "platform/base/JetDate.h"
#include "platform/base/ProgramDir.h"
#include "platform/db/DatabaseKey.h"
#include "platform/db/Recordset.h"
#include "platform/db/Transaction.h"
#include "platform/richcontrols/MediaPlayer.h"
#include "platform/richview/RichView.h"
#include "platform/winui/Fonts.h"
#include "tests/support/FakeClock.h"
#include "tests/support/FakeMessageBox.h"
#include "tests/support/SmallDisk.h"
#include "tests/support/StrictXml.h"
#include "tests/support/TempProgramDir.h"
#include "tests/support/ToolLock.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QMap>
#include <QPointer>
#include <gtest/gtest.h>

#include <functional>

namespace {

// Each of the seven days from Friday 4 to Thursday 10 December must map to the same span, and the
// days on either side must fall outside it, so WeekOf is expected to return a span starting on a
// Friday and ending on the Thursday six days later.
TEST(WeekNames, FridayToThursdayForEveryWeekday)
{
    // 4 December 2026 is a Friday.
    for (int i = 0; i < 7; ++i) {
        // i runs 0 to 6, so the day runs from the 4th to the 10th and never leaves December.
        const QDate day(2026, 12, 4 + i);
        const TWeekSpan w = WeekOf(day);
        EXPECT_EQ(w.start, QDate(2026, 12, 4)) << day.toString().toStdString();
        EXPECT_EQ(w.end, QDate(2026, 12, 10)) << day.toString().toStdString();
    }
    // The Thursday before belongs to the week before, the Friday after starts the next.
    EXPECT_EQ(WeekOf(QDate(2026, 12, 3)).start, QDate(2026, 11, 27));
    // Friday 11 December is the start of its own span rather than the end of the previous one.
    EXPECT_EQ(WeekOf(QDate(2026, 12, 11)).start, QDate(2026, 12, 11));
}

// The collection of the sample student, with no window behind it.
TWeekOwner student()
{
    // Only userId is set; the attempt pointer that ARowHeldUpByAnotherProgramJoinsTheAttempt fills
    // in is left as default-initialised here.
    TWeekOwner owner;
    owner.userId = QStringLiteral("stu1");
    return owner;
}

// Every test starts from reset globals, a fresh temporary program directory, a fake message box
// whose texts() the tests read, and a fake clock; dir is declared first, so it is built before and
// destroyed after everything the test writes into it.
class WeekCollectionTest : public ::testing::Test {
protected:
    // The user and subject are set before TfrmDM is built, and stu1 and subject 3 are what the
    // expected paths below contain (csw\stu1\3\...).
    WeekCollectionTest()
    {
        resetGlobals();
        g_CurUserId.set(QStringLiteral("stu1"));
        g_CurSubject = 3;
        dm = std::make_unique<TfrmDM>();
    }
    // The data module goes before the globals are reset, the reverse of the constructor's order,
    // so it never outlives the values it was made under.
    ~WeekCollectionTest() override
    {
        dm.reset();
        resetGlobals();
    }

    // An unpacked paper: its XML and a picture beside it, as the paper window leaves them.
    QString unpack(const QString &fileId, const QByteArray &xml)
    {
        // The folder is absolute, under the temporary program directory; the same place is written
        // below through dir.writeFile with the matching relative path.
        const QString folder = base::programDir() + QStringLiteral("/PreviewTemp/w1/") + fileId;
        QDir().mkpath(folder);
        // A small 12 by 9 green picture saved as PNG into memory; kPaper and kWeekPaper refer to
        // it as pic.png, and kWeekPaper's ImgWidth and ImgHeight match its size.
        QImage pic(12, 9, QImage::Format_RGB32);
        pic.fill(Qt::green);
        QByteArray png;
        QBuffer out(&png);
        out.open(QIODevice::WriteOnly);
        pic.save(&out, "PNG");
        dir.writeFile(QStringLiteral("PreviewTemp/w1/") + fileId + QStringLiteral("/pic.png"), png);
        dir.writeFile(
            QStringLiteral("PreviewTemp/w1/") + fileId + QLatin1Char('/') + fileId + QStringLiteral(".xml"), xml);
        // The returned absolute XML path is what BuildWeekErrorFile takes as its first argument
        // and what the tests check has been removed after a commit.
        return folder + QLatin1Char('/') + fileId + QStringLiteral(".xml");
    }

    // Builds one answer entry per id, all with the same text, marked objective ("1"), of type 2,
    // with a single child answer at index 1; the tests use it both for the student's answers and
    // for the answers held in std that are passed after them.
    static TPapersAnswer answers(const QStringList &ids, const QString &text)
    {
        TPapersAnswer a;
        for (const QString &id : ids) {
            TQestionAnswerStru q;
            q.qid = id;
            q.qzkg = QStringLiteral("1");
            q.qtype = 2;
            q.qChildNum = 1;
            TAnswer s;
            s.qIndex = 1;
            s.qanswer = text;
            q.qAnswer << s;
            a.qPAnswer << q;
        }
        return a;
    }

    // Declared first, so it is built before and destroyed after every other member, including dm,
    // which the destructor clears explicitly.
    testing_support::TempProgramDir dir;
    testing_support::FakeMessageBox boxes;
    // The clock starts on Tuesday 2 January 2024 at 09:30:00; written as yyyyMMddhhmmss this is
    // the 20240102093000 prefix that picture copies get, and one hour later it becomes
    // 20240102103000.
    testing_support::FakeClock clock {QDateTime(QDate(2024, 1, 2), QTime(9, 30, 0))};
    // Held by pointer so ARowHeldUpByAnotherProgramJoinsTheAttempt can rebuild it under a
    // different busy timeout.
    std::unique_ptr<TfrmDM> dm;
};

// Three fill-in exercises, 1, 2 and 300; exercise 1 names two pictures: pic.png, which unpack
// writes, and long.jpeg, which no test creates.
const QByteArray kPaper = R"(<?xml version="1.0" encoding="utf-8"?>
<paper grade="9" subject="3" Colume="2" Title="P">
<exercise id="1" type="2" point="2" zkg="1"><txt StyleNo="0">pi</txt><FillBlank>3.142</FillBlank><img>pic.png</img><img>long.jpeg</img></exercise>
<exercise id="2" type="2" point="2" zkg="1"><txt StyleNo="0">two</txt><FillBlank>2</FillBlank></exercise>
<exercise id="300" type="2" point="2" zkg="1"><txt StyleNo="0">far</txt><FillBlank>300</FillBlank></exercise>
</paper>)";

// Nothing wrong: no folder, no file, no row, and the unpacked paper stays.
TEST_F(WeekCollectionTest, NothingWrongWritesNothing)
{
    const QString xml = unpack(QStringLiteral("f1"), kPaper);
    TWeekErrorList list(3, student(), TIntSet());
    // Success is expected even though no answers at all are passed, so an empty set is not treated
    // as a failed build.
    EXPECT_TRUE(list.BuildWeekErrorFile(xml, kPaper, {}, {}));
    EXPECT_FALSE(QFileInfo::exists(base::programDir() + QStringLiteral("/csw")));
    EXPECT_TRUE(QFileInfo::exists(xml));
}

// A week across the new year carries the year of the day; two commits append in order.
TEST_F(WeekCollectionTest, TwoCommitsInOneWeekAppendInOrder)
{
    // Standard answers for both exercises; the questions each commit collects follow the set given
    // to its list.
    const TPapersAnswer std = answers({"1", "2"}, QStringLiteral("x"));
    {
        // 300 % 256 is 44, so the set holds 2 and 44; the paper has a question 300 but none
        // numbered 44, and the expected entries below hold no copy of question 300.
        TWeekErrorList list(3, student(), TIntSet {2, 300 % 256});
        // 2 January 2024 is a Tuesday, so its Friday-to-Thursday week runs from 29 December 2023
        // to 4 January 2024, and the name carries 2024.
        EXPECT_TRUE(list.weekPathName().startsWith(QStringLiteral("2024_12-29~01-04")));
        const QString xml = unpack(QStringLiteral("f1"), kPaper);
        ASSERT_TRUE(list.BuildWeekErrorFile(xml, kPaper, answers({"2"}, QStringLiteral("5")), std));
        // The unpacked paper goes, its picture is copied with the run's prefix.
        EXPECT_FALSE(QFileInfo::exists(xml));
        // The copy sits in the list's week folder, prefixed with the clock's 09:30:00 start; the
        // inner scope then ends, destroying the first list before the second commit.
        EXPECT_TRUE(QFileInfo::exists(list.weekFolder() + QStringLiteral("/20240102093000_pic.png")));
    }
    // One hour later, so the second run's prefix is 20240102103000 and its picture copy cannot
    // clash with the first's.
    clock.advanceMs(60 * 60 * 1000);
    TWeekErrorList second(3, student(), TIntSet {1});
    ASSERT_TRUE(second.BuildWeekErrorFile(
        unpack(QStringLiteral("f2"), kPaper), kPaper, answers({"1"}, QStringLiteral("3.14")), std));

    // The weekly file is compressed, so it is read through LoadXmlCompressed rather than with
    // pugixml directly.
    pugi::xml_document week;
    ASSERT_TRUE(LoadXmlCompressed(second.fullWeekFileName(), week));
    QStringList shown;
    for (pugi::xml_node ex : week.child("WeekErrorList").children())
        shown << QStringLiteral("%1:%2:%3")
                     .arg(ex.attribute("id").value(), ex.child("txt").text().get(),
                         ex.child("UserAnswer").child("answers").text().get());
    // Question 300 is not question 44: numbers beyond the set are never members.
    EXPECT_EQ(shown, QStringList({"1:two:5", "2:pi:3.14"}));
    const pugi::xml_node pi = week.child("WeekErrorList").last_child();
    // Only resource names get the prefix; a fill-in answer and a four-letter extension do not.
    EXPECT_STREQ(pi.child("FillBlank").text().get(), "3.142");
    // This picture came from the second commit, so it carries the later 10:30:00 prefix.
    EXPECT_STREQ(pi.child("img").text().get(), "20240102103000_pic.png");
    EXPECT_STREQ(pi.child("img").next_sibling("img").text().get(), "long.jpeg");
    // The entry's UserAnswer takes its type from the answer's qtype, which answers() sets to 2.
    EXPECT_STREQ(pi.child("UserAnswer").attribute("type").value(), "2");

    pugi::xml_document ans;
    // The answer file is plain XML and is loaded directly; it holds both commits, so qNum is 2 and
    // the second excecise element carries the renumbered id 2.
    ASSERT_TRUE(ans.load_file(QFile::encodeName(second.answerFileName()).constData()));
    EXPECT_STREQ(ans.child("UserAnswer").child("qNum").text().get(), "2");
    EXPECT_STREQ(ans.child("UserAnswer").child("excecise").next_sibling("excecise").attribute("id").value(), "2");

    db::Recordset rs;
    ASSERT_TRUE(
        rs.open(dm->con1, QStringLiteral("select UserID, Subject, ErrorFileName, UpdateTime from WeekErrorQes")));
    ASSERT_EQ(rs.recordCount(), 1);
    // One row for two commits; its ErrorFileName is the backslash-separated path below the program
    // directory: csw\stu1\3\WeekErrorList\, then the week folder and the file name.
    EXPECT_EQ(rs.field(2).value().toString(),
        QStringLiteral("csw\\stu1\\3\\WeekErrorList\\") + second.weekPathName() + QStringLiteral("\\")
            + second.weekFileName());
    const QVariant v = rs.field(3).value();
    // UpdateTime may come back as a QDateTime or as a Jet day number, which base::fromJetDay
    // converts; either way it must be within a second of the clock, which stood at 10:30:00 for
    // the second commit.
    const QDateTime updated = v.typeId() == QMetaType::QDateTime ? v.toDateTime() : base::fromJetDay(v.toDouble());
    EXPECT_LE(std::abs(updated.secsTo(clock.now())), 1);
    EXPECT_TRUE(boxes.texts().isEmpty());
}

// The second format keys exercises by ExciseIndex; exercise 1 is a choice, while 2 and 3 are
// composites (type 8) whose SubExercise children carry their own id and points.
const QByteArray kSecondPaper = R"(<?xml version="1.0" encoding="utf-8"?>
<paper grade="7" subject="3" Colume="5" Title="M">
<exercise ExciseIndex="1" type="1" point="3" zkg="1"><txt StyleNo="0">one</txt><Choise Checked="1"/><Choise Checked="0"/></exercise>
<exercise ExciseIndex="2" type="8" point="6" zkg="1"><txt StyleNo="0">two</txt><SubExercise id="1" testtype="1" TestType="1" subPoint="3" zkg="1"><Choise Checked="0"/><Choise Checked="1"/></SubExercise><SubExercise id="2" testtype="2" TestType="2" subPoint="3" zkg="1"><FillBlank width="60">n</FillBlank></SubExercise></exercise>
<exercise ExciseIndex="3" type="8" point="6" zkg="1"><txt StyleNo="0">three</txt><SubExercise id="1" testtype="1" TestType="1" subPoint="3" zkg="1"><Choise Checked="0"/><Choise Checked="1"/></SubExercise></exercise>
</paper>)";

// Second format: a composite keeps only its wrong children; one with no wrong objective
// child gets no exercise; the plain file sits beside the compressed one.
// An answer stored before entries left out what XML cannot carry still makes files that load
// in a strict reader: the weekly file (in and out of its compression) and its answer file.
// Only those characters go: a U+FEFF at the start of the answer is text, not a byte order mark.
TEST_F(WeekCollectionTest, AnOlderAnswerWithControlCharactersStillWritesLoadableFiles)
{
    TWeekErrorList list(3, student(), TIntSet {1});
    // The student answer is U+FEFF followed by "3", a vertical tab, ".1", a 0x01 byte and "4"; the
    // literal is split before "4" because "\x014" would otherwise be read as one hex escape.
    // Dropping the two control characters leaves "3.14" after the U+FEFF.
    ASSERT_TRUE(list.BuildWeekErrorFile(unpack(QStringLiteral("f1"), kPaper), kPaper,
        answers({"1"},
            QChar(0xFEFF)
                + QStringLiteral("3\x0b.1\x01"
                                 "4")),
        answers({"1"}, QStringLiteral("3.142"))));
    QBuffer week;
    // DecompressFileToStream yields the compressed file's XML bytes so strictXmlError can check
    // them; an empty error string means the strict reader accepted them.
    ASSERT_TRUE(DecompressFileToStream(list.fullWeekFileName(), week));
    EXPECT_EQ(testing_support::strictXmlError(week.data()), QString());
    // The expected bytes show the answer with childpoint 0 and U+FEFF kept in its UTF-8 form, EF
    // BB BF, before "3.14".
    EXPECT_TRUE(week.data().contains("<answers index=\"1\" childpoint=\"0\">\xEF\xBB\xBF"
                                     "3.14</answers>"))
        << week.data().toStdString();
    // The answer file is checked the same way, without decompression.
    QFile answerFile(list.answerFileName());
    ASSERT_TRUE(answerFile.open(QIODevice::ReadOnly));
    const QByteArray ans = answerFile.readAll();
    EXPECT_EQ(testing_support::strictXmlError(ans), QString());
    EXPECT_TRUE(ans.contains(">\xEF\xBB\xBF"
                             "3.14</answers>"))
        << ans.toStdString();
}

TEST_F(WeekCollectionTest, SecondFormatKeepsWrongChildrenOnly)
{
    TTestStru info;
    info.TestTime = QDateTime(QDate(2024, 1, 2), QTime(9, 0, 0));
    // TestTime 09:00:00 is expected to reappear, formatted as yyyy-MM-dd hh:mm:ss, as the content
    // element's TestTime attribute in the weekly file.
    TTestBaseObj attempt(info);
    pugi::xml_document paper;
    ASSERT_TRUE(paper.load_buffer(kSecondPaper.constData(), size_t(kSecondPaper.size())));
    for (pugi::xml_node e : paper.document_element().children()) {
        // Type 8 exercises become qtCompre questions and all others qtSelect; each gets the user
        // answer "B", which the weekly file is expected to store as useranswer.
        auto q = TFactory::CreateQues(e.attribute("type").as_int() == 8 ? qtCompre : qtSelect, e);
        ASSERT_TRUE(q);
        q->Ques.UserAnswerStr = QStringLiteral("B");
        attempt.AddTestQues(std::move(q));
    }
    AErrorQes wrong;
    // Each TErrorQes pairs an exercise index with its wrong child ids: exercise 1 has none (a
    // plain question), exercise 2 only child 2, and exercise 3 none although it is a composite.
    wrong << TErrorQes {1, {}} << TErrorQes {2, {2}} << TErrorQes {3, {}};
    TWeekErrorList2 list(3, student(), wrong);
    // The second format's weekly file ends in .xml2, and its plain copy, checked at the end, is
    // that name with one more '2'.
    EXPECT_TRUE(list.fullWeekFileName().endsWith(QStringLiteral(".xml2")));
    ASSERT_TRUE(list.BuildWeekErrorFile2(unpack(QStringLiteral("m1"), kSecondPaper), kSecondPaper, attempt));

    pugi::xml_document week;
    ASSERT_TRUE(LoadXmlCompressed(list.fullWeekFileName(), week));
    QStringList shown;
    for (pugi::xml_node ex : week.child("WeekErrorList").children()) {
        QString line = QStringLiteral("%1:%2").arg(ex.attribute("ExciseIndex").value(), ex.child("txt").text().get());
        for (pugi::xml_node sub : ex.children("SubExercise"))
            line += QStringLiteral(" sub%1@%2").arg(sub.attribute("id").value(), sub.attribute("ExciseIndex").value());
        shown << line;
    }
    // Exercise 3 is absent, and exercise 2 keeps only child 2, which carries its parent's index 2
    // as its ExciseIndex attribute.
    EXPECT_EQ(shown, QStringList({"1:one", "2:two sub2@2"}));
    EXPECT_STREQ(week.child("WeekErrorList").first_child().child("useranswer").text().get(), "B");
    EXPECT_STREQ(week.child("WeekErrorList").first_child().child("content").attribute("TestTime").value(),
        "2024-01-02 09:00:00");
    EXPECT_TRUE(QFileInfo::exists(list.fullWeekFileName() + QLatin1Char('2')));
}

// A weekly file that no longer loads is kept aside under another name and logged, and the
// commit starts the week's file anew: nothing the student collected is destroyed. The second
// format's plain copy, the readable state before the damage, is kept aside with it.
TEST_F(WeekCollectionTest, DamagedWeekFileIsKeptAsideAndANewOneBegins)
{
    // The size is passed because the bytes hold NUL characters, and without it the array would
    // stop at the first NUL: four leading bytes plus the 17 of "not a zlib stream" make 21.
    const QByteArray damaged("\x20\x00\x00\x00not a zlib stream", 21);
    const QByteArray plainBefore = "<WeekErrorList><exercise ExciseIndex=\"1\"/></WeekErrorList>";
    // The files beside a weekly file, named after it, that hold these bytes.
    auto keptAside = [](const QString &file, const QByteArray &bytes) {
        // Matches on both name and contents, so the damaged bytes must survive unchanged under a
        // name made from the weekly file's name, a dot and a suffix.
        QStringList found;
        const QFileInfo week(file);
        for (const QFileInfo &f : QDir(week.path()).entryInfoList(QDir::Files)) {
            QFile in(f.filePath());
            if (f.fileName().startsWith(week.fileName() + QLatin1Char('.')) && in.open(QIODevice::ReadOnly)
                && in.readAll() == bytes)
                found << f.fileName();
        }
        return found;
    };
    // Lists each entry's txt; the EXPECT_TRUE inside the lambda fails the test if the weekly file
    // does not load.
    auto exercises = [](const QString &file) {
        pugi::xml_document week;
        EXPECT_TRUE(LoadXmlCompressed(file, week));
        QStringList texts;
        for (pugi::xml_node ex : week.child("WeekErrorList").children())
            texts << QString::fromUtf8(ex.child("txt").text().get());
        return texts;
    };

    // A first-format list with question 2 wrong; its week folder is made ahead so the damaged file
    // can be put in place before the commit.
    TWeekErrorList first(3, student(), TIntSet {2});
    QDir().mkpath(first.weekFolder());
    // The log is removed so the check below reads what this commit logged.
    QFile::remove(dir.file(QStringLiteral("log/error.log")));
    // writeFile takes a path relative to the temporary directory, so the absolute weekly file name
    // is converted first.
    dir.writeFile(QDir(dir.path()).relativeFilePath(first.fullWeekFileName()), damaged);
    ASSERT_TRUE(first.BuildWeekErrorFile(unpack(QStringLiteral("f1"), kPaper), kPaper,
        answers({"2"}, QStringLiteral("5")), answers({"1", "2"}, QStringLiteral("x"))));
    // The new file holds only this commit's entry; nothing was carried over from the damaged one.
    EXPECT_EQ(exercises(first.fullWeekFileName()), QStringList {"two"});
    const QStringList aside = keptAside(first.fullWeekFileName(), damaged);
    ASSERT_EQ(aside.size(), 1);
    // Logs are written in the old code page.
    EXPECT_TRUE(base::fromAnsi(dir.readFile(QStringLiteral("log/error.log"))).contains(aside.first()));

    TTestStru info;
    info.TestTime = QDateTime(QDate(2024, 1, 2), QTime(9, 0, 0));
    TTestBaseObj attempt(info);
    pugi::xml_document paper;
    ASSERT_TRUE(paper.load_buffer(kSecondPaper.constData(), size_t(kSecondPaper.size())));
    // Only exercise 1 of kSecondPaper, as a choice, is added to the attempt, matching the single
    // TErrorQes below.
    attempt.AddTestQues(TFactory::CreateQues(qtSelect, paper.document_element().first_child()));
    AErrorQes wrong;
    wrong << TErrorQes {1, {}};
    TWeekErrorList2 second(3, student(), wrong);
    // The plain copy's name, the compressed file's name with '2' appended, is worked out first so
    // that both files can be seeded before the commit.
    const QString plain = second.fullWeekFileName() + QLatin1Char('2');
    dir.writeFile(QDir(dir.path()).relativeFilePath(second.fullWeekFileName()), damaged);
    dir.writeFile(QDir(dir.path()).relativeFilePath(plain), plainBefore);
    ASSERT_TRUE(second.BuildWeekErrorFile2(unpack(QStringLiteral("m1"), kSecondPaper), kSecondPaper, attempt));
    EXPECT_EQ(exercises(second.fullWeekFileName()), QStringList {"one"});
    EXPECT_EQ(keptAside(second.fullWeekFileName(), damaged).size(), 1);
    EXPECT_EQ(keptAside(plain, plainBefore).size(), 1);
    // The plain copy itself is rewritten for the new week, while its former contents survive under
    // the kept-aside name checked above.
    EXPECT_NE(dir.readFile(QDir(dir.path()).relativeFilePath(plain)), plainBefore);

    db::Recordset rs;
    ASSERT_TRUE(rs.open(dm->con1, QStringLiteral("select count(*) from WeekErrorQes")));
    // One row per format: the first-format commit and the second-format commit each record their
    // own weekly file.
    EXPECT_EQ(rs.field(0).value().toInt(), 2);
    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join(QLatin1Char('|')).toStdString();
}

// The disk is full at the second commit of the week: the week's files stay as they were,
// whole, with nothing empty or half-written beside them, and the build waits; once there is
// room, the same entries are written and the row recorded. In both formats.
TEST_F(WeekCollectionTest, AFullDiskLeavesTheWeeksFilesWholeUntilThereIsRoom)
{
    // SmallDisk mounts a small tmpfs over the week folder; filling it makes later writes there
    // fail for lack of room, and freeing it gives the room back.
    testing_support::SmallDisk disk(dir.file(QStringLiteral("csw/stu1/3/WeekErrorList")));
    if (!disk.mounted())
        GTEST_SKIP() << "cannot mount a tmpfs: " << disk.error().toStdString();
    // Every file of the week folder with its bytes, but the disk's filler.
    const auto filesOf = [&](const QString &folder) {
        QMap<QString, QByteArray> files;
        // Hidden files are listed too, so a leftover scratch file would show up in the comparison;
        // the disk's filler is skipped because it is not part of the week.
        for (const QFileInfo &f : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden)) {
            QFile in(f.filePath());
            if (f.filePath() != disk.filler() && in.open(QIODevice::ReadOnly))
                files.insert(f.fileName(), in.readAll());
        }
        return files;
    };
    const auto entries = [](const QString &file) {
        pugi::xml_document week;
        // Counts the children of WeekErrorList; DamagedFile::Keep is passed to the load, and a
        // failed load fails the test through EXPECT_TRUE.
        EXPECT_TRUE(LoadXmlCompressed(file, week, pugi::parse_default, DamagedFile::Keep)) << file.toStdString();
        return int(std::distance(week.child("WeekErrorList").begin(), week.child("WeekErrorList").end()));
    };
    TTestStru info;
    info.TestTime = QDateTime(QDate(2024, 1, 2), QTime(9, 0, 0));
    TTestBaseObj attempt(info);
    pugi::xml_document paper;
    ASSERT_TRUE(paper.load_buffer(kSecondPaper.constData(), size_t(kSecondPaper.size())));
    attempt.AddTestQues(TFactory::CreateQues(qtSelect, paper.document_element().first_child()));
    const TPapersAnswer std = answers({"1", "2"}, QStringLiteral("x"));

    // Runs the same full-disk sequence for both formats; build returns the list as a
    // TWeekErrorList pointer, which for the second format holds a TWeekErrorList2, so the latter
    // derives from the former.
    struct Case {
        const char *format;
        // One commit's build: the list that made it, and whether it was written.
        std::function<std::pair<std::unique_ptr<TWeekErrorList>, bool>(const QString &run)> build;
        QString beside; // the file written with the weekly one
    };
    // First format: question 2 wrong, answered 5, with an unpack folder named after the run, so
    // runs a and b do not share one.
    const auto first = [&](const QString &run) {
        auto list = std::make_unique<TWeekErrorList>(3, student(), TIntSet {2});
        const bool built
            = list->BuildWeekErrorFile(unpack(run, kPaper), kPaper, answers({"2"}, QStringLiteral("5")), std);
        return std::make_pair(std::unique_ptr<TWeekErrorList>(std::move(list)), built);
    };
    const auto second = [&](const QString &run) {
        // Second format: exercise 1 wrong, checked against the one-question attempt built above.
        auto list = std::make_unique<TWeekErrorList2>(3, student(), AErrorQes {TErrorQes {1, {}}});
        const bool built = list->BuildWeekErrorFile2(unpack(run, kSecondPaper), kSecondPaper, attempt);
        return std::make_pair(std::unique_ptr<TWeekErrorList>(std::move(list)), built);
    };
    // For the first format the file beside the weekly one is its answer file, found through
    // answerFileName below; for the second it is the plain copy, the weekly name plus '2'.
    const Case cases[] = {{"first", first, QStringLiteral("_ans.xml")}, {"second", second, QStringLiteral("2")}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.format);
        const auto [before, built] = c.build(QStringLiteral("a"));
        ASSERT_TRUE(built);
        const QString week = before->fullWeekFileName();
        // A snapshot of every file after the first, successful commit; the failed commit must
        // leave exactly these names and bytes.
        const QMap<QString, QByteArray> former = filesOf(before->weekFolder());
        ASSERT_EQ(entries(week), 1);

        ASSERT_TRUE(disk.fill());
        // A minute passes so the second run's prefix differs from the first's.
        clock.advanceMs(60 * 1000);
        const auto [list, written] = c.build(QStringLiteral("b"));
        // The build reports failure but keeps what it could not write: hasLeft is true,
        // diskRefused names the cause, and leftBecause supplies the text printed if that check
        // fails.
        EXPECT_FALSE(written);
        EXPECT_TRUE(list->hasLeft());
        EXPECT_TRUE(list->diskRefused()) << list->leftBecause().toStdString();
        EXPECT_EQ(filesOf(list->weekFolder()), former);
        // A retry while the disk is still full fails again and again leaves every file as it was.
        EXPECT_FALSE(list->WriteLeft()) << "still no room";
        EXPECT_EQ(filesOf(list->weekFolder()), former);

        ASSERT_TRUE(disk.free());
        // Once the filler is removed, WriteLeft writes the held entries: the weekly file now holds
        // two, and nothing is held back any more.
        ASSERT_TRUE(list->WriteLeft());
        EXPECT_FALSE(list->hasLeft());
        EXPECT_EQ(entries(week), 2);
        const QMap<QString, QByteArray> now = filesOf(list->weekFolder());
        // No file in the folder is left empty, which a write cut short by a full disk could
        // produce.
        for (auto f = now.cbegin(); f != now.cend(); ++f)
            EXPECT_FALSE(f.value().isEmpty()) << f.key().toStdString();
        QString besideName = QFileInfo(week).fileName() + c.beside;
        // The first format's answer file name is not simply the weekly name plus a suffix, so it
        // is taken from answerFileName instead.
        if (c.beside.startsWith(QLatin1Char('_')))
            besideName = QFileInfo(list->answerFileName()).fileName();
        // The beside file must have changed, so it was written along with the weekly file.
        EXPECT_NE(now.value(besideName), former.value(besideName)) << besideName.toStdString();
        // A write that ran out of room left no scratch file.
        EXPECT_EQ(now.size(), former.size() + 1) << QStringList(now.keys()).join(QLatin1Char('|')).toStdString();
    }
    db::Recordset rs;
    ASSERT_TRUE(rs.open(dm->con1, QStringLiteral("select count(*) from WeekErrorQes")));
    // Two rows for four commits: in TwoCommitsInOneWeekAppendInOrder two commits to one weekly
    // file share one row, so each format's weekly file adds one.
    EXPECT_EQ(rs.field(0).value().toInt(), 2);
    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join(QLatin1Char('|')).toStdString();
}

// Another program's write lock outlasting the wait at the commit: the files are written, the
// build succeeds, and the table row joins the committed attempt, whose save stores it with the
// rest.
TEST_F(WeekCollectionTest, ARowHeldUpByAnotherProgramJoinsTheAttempt)
{
    // ToolLock takes the write lock through the sqlcipher command-line tool, so without that tool
    // the test cannot run.
    if (testing_support::sqlcipherTool().isEmpty())
        GTEST_SKIP() << "no sqlcipher command-line tool";
    dm.reset();
    // The data module is rebuilt while the busy timeout is 300 ms, so the connection it makes is
    // opened with that wait, and the setting is put back to 0 for whatever is built later.
    db::Connection::setBusyTimeoutMs(300);
    dm = std::make_unique<TfrmDM>();
    db::Connection::setBusyTimeoutMs(0);
    TAttemptRows attempt;
    attempt.id = QStringLiteral("A1");
    attempt.userId = QStringLiteral("stu1");
    TWeekOwner owner = student();
    // attempt is declared before owner and list, so it outlives both; the row the list could not
    // store is expected to end up in it.
    owner.attempt = &attempt;
    QString stored;
    {
        // BEGIN IMMEDIATE in another process holds the database write lock until lock goes out of
        // scope at the end of this block.
        testing_support::ToolLock lock(dir.databaseFile(), db::databasePassword(), QStringLiteral("BEGIN IMMEDIATE;"));
        ASSERT_TRUE(lock.held());
        TWeekErrorList list(3, owner, TIntSet {2});
        ASSERT_TRUE(list.BuildWeekErrorFile(unpack(QStringLiteral("f1"), kPaper), kPaper,
            answers({"2"}, QStringLiteral("5")), answers({"1", "2"}, QStringLiteral("x"))));
        EXPECT_TRUE(QFileInfo::exists(list.fullWeekFileName()));
        // The stored name is kept so the row written later by attempt.store can be compared with
        // it.
        stored = list.storedName();
    }
    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join(QLatin1Char('|')).toStdString();
    db::Recordset rs;
    ASSERT_TRUE(rs.open(dm->con1, QStringLiteral("select count(*) from WeekErrorQes")));
    // With the lock released, the table still has no row yet; the build did not write one after
    // the lock went away.
    EXPECT_EQ(rs.field(0).value().toInt(), 0);

    db::Transaction tx(dm->con1);
    // The row appears only once the attempt is stored inside a transaction and that transaction
    // commits.
    ASSERT_TRUE(attempt.store(dm->con1));
    ASSERT_TRUE(tx.commit());
    ASSERT_TRUE(rs.open(dm->con1, QStringLiteral("select UserID, Subject, ErrorFileName from WeekErrorQes")));
    ASSERT_EQ(rs.recordCount(), 1);
    EXPECT_EQ(rs.field(0).asString() + '|' + rs.field(1).asString() + '|' + rs.field(2).asString(),
        QStringLiteral("stu1|3|") + stored);
}

// The weekly window on a first-format file, shown as an opener would show it.
class WeekWindowTest : public WeekCollectionTest {
protected:
    // Fonts are substituted before any window is made, since every test here shows one.
    WeekWindowTest() { winui::installFontSubstitutes(); }
    ~WeekWindowTest() override
    {
        // window is a QPointer, null if a test already deleted the window, and deleting null does
        // nothing; posted deferred deletions are then run so objects scheduled for deletion are
        // gone before the next test.
        delete window.data();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    TFrmPreviewWeekError *show(const QString &file, const QByteArray &answers)
    {
        // The factory's form for cstWeekErr is cast to TFrmPreviewWeekError, and its fields are
        // set before show, which is when DamagedFileOpensNothing expects the file to be read.
        auto *w = static_cast<TFrmPreviewWeekError *>(TFactory::CreateTestForm(cstWeekErr, QString(), nullptr));
        window = w;
        w->WeekErrorFileName = file;
        w->ct = ctFirst;
        w->PaperMode = 1;
        // With no answers the window gets no UserAnswerMem at all, as in DamagedFileOpensNothing.
        if (!answers.isEmpty())
            w->UserAnswerMem = std::make_unique<QByteArray>(answers);
        // A fake media player, so showing the window plays nothing.
        w->setMediaPlayer(std::make_unique<rc::FakeMediaPlayer>());
        w->show();
        return w;
    }
    static std::vector<rv::RichView *> resultBoxes(TFrmPreviewBase *w)
    {
        std::vector<rv::RichView *> found;
        // Walks the page's document items and keeps those whose control is a RichView named
        // ResultBox, in document order.
        const rv::Document &doc = w->page()->document();
        for (int i = 0; i < doc.itemCount(); ++i)
            if (auto *box = qobject_cast<rv::RichView *>(doc.itemControl(i)); box && box->objectName() == "ResultBox")
                found.push_back(box);
        return found;
    }
    QPointer<TFrmPreviewBase> window;
};

// Exercise 1 is a fill-in with the picture unpack writes, at its 12 by 9 size; exercise 2 is a
// choice whose second option, B, is checked.
const QByteArray kWeekPaper = R"(<?xml version="1.0" encoding="utf-8"?>
<paper grade="9" subject="3" Colume="2" Title="P">
<exercise id="1" type="2" level="1" difficulty="2" import="1" point="2" zkg="1"><txt StyleNo="0">pi</txt><FillBlank>3.14</FillBlank><img ImgWidth="12" ImgHeight="9">pic.png</img></exercise>
<exercise id="2" type="1" level="1" difficulty="1" import="1" point="2" zkg="1"><txt StyleNo="0">two</txt><Choise Checked="0"/><txt StyleNo="0">A</txt><Choise Checked="1"/><txt StyleNo="0">B</txt></exercise>
</paper>)";

// Two commits of one week: the exercises in the order they were added, each with where it
// came from, its picture from the week folder and a result box with the stored answer.
TEST_F(WeekWindowTest, TwoCommitsShowInOrderWithTheirAnswers)
{
    // The standard answers hold a fill-in entry for question 1 and, copied from it, a choice entry
    // for question 2 with qtype 1.
    TPapersAnswer std = answers({"1"}, QStringLiteral("3.14"));
    std.qPAnswer[0].qzkg = QStringLiteral("1");
    TQestionAnswerStru choice = std.qPAnswer[0];
    choice.qid = QStringLiteral("2");
    choice.qtype = 1;
    std.qPAnswer << choice;
    {
        TWeekErrorList first(3, student(), TIntSet {2});
        ASSERT_TRUE(first.BuildWeekErrorFile(
            unpack(QStringLiteral("f1"), kWeekPaper), kWeekPaper, answers({"2"}, QStringLiteral("A")), std));
    }
    clock.advanceMs(60 * 60 * 1000);
    TWeekErrorList second(3, student(), TIntSet {1});
    ASSERT_TRUE(second.BuildWeekErrorFile(
        unpack(QStringLiteral("f2"), kWeekPaper), kWeekPaper, answers({"1"}, QStringLiteral("3")), std));

    QFile answerFile(second.answerFileName());
    ASSERT_TRUE(answerFile.open(QIODevice::ReadOnly));
    // The window gets the second list's weekly file and the raw bytes of its answer file.
    TFrmPreviewWeekError *w = show(second.fullWeekFileName(), answerFile.readAll());
    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join(QLatin1Char('|')).toStdString();
    // Two type entries for the two collected exercises.
    EXPECT_EQ(w->typeEntries(), QStringList({"1-1", "2-2"}));

    const rv::Document &doc = w->page()->document();
    QStringList texts;
    int pictures = 0;
    // Counts pictures and collects only the texts of interest, folding every line that starts with
    // the fixed source prefix into "from", so the rest of that line does not matter.
    for (int i = 0; i < doc.itemCount(); ++i) {
        if (doc.itemKind(i) == rv::ItemKind::Picture)
            ++pictures;
        const QString t = doc.itemText(i);
        if (t == QLatin1String("two") || t == QLatin1String("pi") || t.startsWith(QStringLiteral("本题来自"))
            || t == second.weekPathName() + QStringLiteral("周错记录总结") || t == QStringLiteral("澜岫学苑编审部"))
            texts << (t.startsWith(QStringLiteral("本题来自")) ? QStringLiteral("from") : t);
    }
    // The heading built from the week's path name comes first, then each exercise after its source
    // line, in the order the commits added them (question 2 before question 1), and a fixed
    // closing text last.
    EXPECT_EQ(texts,
        QStringList({second.weekPathName() + QStringLiteral("周错记录总结"), "from", "two", "from", "pi",
            QStringLiteral("澜岫学苑编审部")}));
    // Only the fill-in exercise has a picture, and it is shown once, read from the week folder.
    EXPECT_EQ(pictures, 1);

    // The first box belongs to the choice question from the first commit and the second to the
    // fill-in from the second; each shows the stored answer (A, 3) beside the reference (B, 3.14).
    const std::vector<rv::RichView *> found = resultBoxes(w);
    ASSERT_EQ(found.size(), 2u);
    const QString choiceBox = found[0]->document().plainText();
    const QString blankBox = found[1]->document().plainText();
    EXPECT_TRUE(choiceBox.contains(QStringLiteral("【用户答案】：A"))) << choiceBox.toStdString();
    EXPECT_TRUE(choiceBox.contains(QStringLiteral("【参考答案】：B"))) << choiceBox.toStdString();
    EXPECT_TRUE(blankBox.contains(QStringLiteral("【用户答案】：3"))) << blankBox.toStdString();
    EXPECT_TRUE(blankBox.contains(QStringLiteral("【参考答案】：3.14"))) << blankBox.toStdString();
}

// A file that cannot be read or shown says so and leaves the page empty: no half-built
// exercises, no answers read against it.
TEST_F(WeekWindowTest, DamagedFileOpensNothing)
{
    auto container = [](const QByteArray &xml) {
        // qCompress prefixes a four-byte big-endian length; that is removed and the length is
        // written little-endian in front instead, so for 300 bytes of XML the header reads 0x2C,
        // 0x01, 0x00, 0x00.
        QByteArray z = qCompress(xml);
        z.remove(0, 4);
        const quint32 n = quint32(xml.size());
        return QByteArray(1, char(n & 0xFF)) + char((n >> 8) & 0xFF) + char((n >> 16) & 0xFF) + char(n >> 24) + z;
    };
    const QByteArray exercise
        = R"(<exercise id="1" type="2" level="1" difficulty="1" import="1" point="2" zkg="1"><txt StyleNo="0">pi</txt><FillBlank>3.14</FillBlank></exercise>)";
    struct Case {
        const char *name;
        QByteArray bytes; // empty: no file at all
    };
    // Each case is a file the window cannot show: none at all, plain XML, a container cut to 20
    // bytes, a container whose XML never closes, and one whose second exercise has a non-numeric
    // id.
    const Case cases[] = {
        {"missing", {}},
        {"not compressed", "<WeekErrorList/>"},
        {"truncated", container("<WeekErrorList>" + exercise + "</WeekErrorList>").left(20)},
        {"not XML", container("<WeekErrorList>" + exercise)},
        // The second exercise fails after the first was drawn.
        {"bad id",
            container("<WeekErrorList>" + exercise + QByteArray(exercise).replace("id=\"1\"", "id=\"x\"")
                + "</WeekErrorList>")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        boxes.clear();
        // Every case uses the same file name, removed first so the missing-file case really has no
        // file.
        const QString file = base::programDir() + QStringLiteral("/week.xml");
        QFile::remove(file);
        if (!c.bytes.isEmpty())
            dir.writeFile(QStringLiteral("week.xml"), c.bytes);
        TFrmPreviewWeekError *w = show(file, {});
        // Each case expects exactly one message box with the same fixed text; boxes.clear above
        // keeps earlier cases' texts out.
        EXPECT_EQ(boxes.texts(), QStringList {QStringLiteral("读取周错题记录文件失败")});
        // Looking at a damaged file never costs the student the file.
        if (!c.bytes.isEmpty()) {
            EXPECT_EQ(dir.readFile(QStringLiteral("week.xml")), c.bytes);
        }
        // Nothing drawn before the failure may remain, including the first exercise of the bad-id
        // case.
        EXPECT_EQ(w->page()->document().itemCount(), 0);
        EXPECT_TRUE(w->typeEntries().isEmpty());
        // The standard answers are checked too, so none were read against the failed file.
        EXPECT_TRUE(w->scores().StdAnswer.qPAnswer.isEmpty());
        // Deleting here makes the QPointer null, so the next show and the fixture's destructor
        // start clean.
        delete window.data();
    }
}

// EvaluateSelfScore takes the exercise's points, the typed score and whether only whole scores are
// allowed, and returns the accepted score or nothing; in the table a score is accepted up to and
// including the points, and empty, non-numeric or negative input and missing points are rejected.
TEST(SelfScore, EvaluationTable)
{
    struct Case {
        const char *points;
        const char *typed;
        bool whole;
        std::optional<double> expected;
    };
    const Case cases[] = {
        {"10", "7.5", false, 7.5},
        {"10", "10", false, 10},
        {"10", "12", false, std::nullopt},
        {"10", "-3", false, std::nullopt}, // a negative score would lower the total
        {"10", "abc", false, std::nullopt},
        {"10", "", false, std::nullopt},
        {"10", "7.5", true, std::nullopt},
        {"10", "7", true, 7},
        {"7.5", "7", true, 7}, // a fractional total still takes whole scores
        {"7.5", "8", true, std::nullopt},
        {"", "3", true, std::nullopt},
    };
    // Each case prints its inputs on failure.
    for (const Case &c : cases)
        EXPECT_EQ(EvaluateSelfScore(QString::fromUtf8(c.points), QString::fromUtf8(c.typed), c.whole), c.expected)
            << c.points << " " << c.typed << " " << c.whole;
}

// ScoreDigitPictures picks one picture per decimal place; in the table a place with no digit shows
// pic/13.png, a score above 999 shows pic/9.png in every place, and a negative score keeps
// pic/0.png for the units.
TEST(ScoreDigits, PicturesPerScore)
{
    struct Case {
        int score;
        const char *hundreds, *tens, *units;
    };
    const Case cases[] = {
        {5, "pic/13.png", "pic/13.png", "pic/5.png"},
        {60, "pic/13.png", "pic/6.png", "pic/0.png"},
        {100, "pic/1.png", "pic/0.png", "pic/0.png"},
        {1000, "pic/9.png", "pic/9.png", "pic/9.png"}, // no two-digit hundreds picture
        {-4, "pic/13.png", "pic/13.png", "pic/0.png"},
    };
    for (const Case &c : cases) {
        const TScoreDigits d = ScoreDigitPictures(c.score);
        EXPECT_EQ(d.hundreds, QLatin1String(c.hundreds)) << c.score;
        EXPECT_EQ(d.tens, QLatin1String(c.tens)) << c.score;
        EXPECT_EQ(d.units, QLatin1String(c.units)) << c.score;
    }
}

} // namespace
