#include "tools/testplatform/PlatformRoutes.h"

#include "tools/testplatform/DownloadStepRoutes.h"
#include "tools/testplatform/PlatformServer.h"
#include "tools/testplatform/SignInRoutes.h"
#include "tools/testplatform/SoapService.h"
#include "tools/testplatform/UploadRoutes.h"
#include "tools/testplatform/WebPageRoutes.h"

#include <QDateTime>
#include <QtEndian>

#include <algorithm>

namespace testplatform {

namespace {

// --- Courseware step: the list operation, sample packages, an update package, question files.

// A package text: one length byte, then UTF-16LE code units.
QByteArray packageText(const QString &s)
{
    QByteArray b(1, char(s.size()));
    for (const QChar c : s) {
        b.append(char(c.unicode() & 0xff));
        b.append(char(c.unicode() >> 8));
    }
    return b;
}

struct PackageEntry {
    QString name; // below the folder the package unpacks into, "\\" between folders
    QByteArray content;
};

// A package written by hand, so the server needs no package library: header, then one zlib
// stream of the entries. The file id also stands for the course id and names the folder.
QByteArray package(
    const QString &fileId, const QString &title, quint8 subject, quint8 column, const QList<PackageEntry> &entries)
{
    QByteArray body = packageText(title) + char(entries.size());
    for (const PackageEntry &e : entries) {
        char size[8];
        qToLittleEndian<qint64>(e.content.size(), size);
        body += packageText(e.name);
        body.append(size, 8).append(e.content);
    }
    QByteArray zlib = qCompress(body);
    zlib.remove(0, 4); // Qt's length prefix; the rest is one zlib stream
    const char codes[] = {char(7), char(subject), char(1), char(column)}; // grade, subject, version, column
    return packageText(QStringLiteral("澜岫学苑")) + packageText(QStringLiteral("2014-02-01 08:30:00"))
        + packageText(QStringLiteral("示例老师")) + packageText(fileId) + packageText(title) + QByteArray(codes, 4)
        + packageText(fileId) + zlib;
}

// A paper document: the root carries what the page needs (grade, subject, version, column,
// course id, title), the children are its questions and headings.
QByteArray paperXml(const QString &fileId, const QString &title, quint8 subject, quint8 column, const QString &children)
{
    return (QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                           "<paper grade=\"7\" subject=\"%1\" category=\"1\" Colume=\"%2\" CourceID=\"%3\" "
                           "Title=\"%4\">")
                .arg(subject)
                .arg(column)
                .arg(fileId, title)
        + children + QStringLiteral("</paper>"))
        .toUtf8();
}

// A number line from -3 to 3 with the points -2 and 1.5 marked, as an uncompressed 24-bit
// bitmap, drawn here so the server needs no picture library.
QByteArray numberLinePicture()
{
    constexpr int W = 260, H = 70, Row = (W * 3 + 3) / 4 * 4, Axis = 35;
    QByteArray pixels(Row * H, char(0xff));
    const auto dot = [&](int x, int y, quint32 rgb) {
        if (x < 0 || x >= W || y < 0 || y >= H)
            return;
        char *p = pixels.data() + (H - 1 - y) * Row + x * 3; // rows bottom-up
        p[0] = char(rgb & 0xff);
        p[1] = char((rgb >> 8) & 0xff);
        p[2] = char(rgb >> 16);
    };
    for (int x = 8; x <= 250; ++x) {
        dot(x, Axis, 0);
        dot(x, Axis + 1, 0);
    }
    for (int i = 1; i <= 8; ++i) { // the arrow head
        dot(250 - i, Axis - i, 0);
        dot(250 - i, Axis + 1 + i, 0);
    }
    for (int k = 0; k <= 6; ++k) { // ticks at -3 .. 3, the origin longer
        const int len = k == 3 ? 9 : 6;
        for (int y = Axis - len; y <= Axis + 1 + len; ++y)
            dot(30 + 33 * k, y, 0);
    }
    const auto disc = [&](int cx, quint32 rgb) {
        for (int y = -5; y <= 5; ++y)
            for (int x = -5; x <= 5; ++x)
                if (x * x + y * y <= 25)
                    dot(cx + x, Axis + y, rgb);
    };
    disc(30 + 33 * 1, 0xd02020); // A = -2
    disc(30 + 33 * 4 + 16, 0x2040d0); // B = 1.5
    const auto le32 = [](quint32 v) {
        char b[4];
        qToLittleEndian<quint32>(v, b);
        return QByteArray(b, 4);
    };
    const auto le16 = [](quint16 v) {
        char b[2];
        qToLittleEndian<quint16>(v, b);
        return QByteArray(b, 2);
    };
    return QByteArray("BM") + le32(54 + pixels.size()) + le32(0) + le32(54) + le32(40) + le32(W) + le32(H) + le16(1)
        + le16(24) + le32(0) + le32(pixels.size()) + le32(2835) + le32(2835) + le32(0) + le32(0) + pixels;
}

QString sampleTxt(const QString &text)
{
    return QStringLiteral("<txt StyleNo=\"0\">") + text + QStringLiteral("</txt>");
}

// A heading: navy, bold, 14 points.
QString sampleHeading(const QString &text)
{
    return QStringLiteral("<txt StyleNo=\"2\" bold=\"1\" color=\"8388608\" size=\"14\">") + text
        + QStringLiteral("</txt>");
}

// Plain courseware of the first format: two sections of text, the first with a picture.
QByteArray lessonPackage(const QString &fileId, const QString &title)
{
    const QString heading
        = QStringLiteral("type=\"0\" level=\"-1\" difficulty=\"-1\" import=\"-1\" point=\"0\" zkg=\"\"");
    const QString children = QStringLiteral("<exercise id=\"1\" %1>").arg(heading)
        + sampleHeading(QStringLiteral("一、有理数与数轴")) + QStringLiteral("<enter/>")
        + sampleTxt(
            QStringLiteral("规定了原点、正方向和单位长度的直线叫做数轴。每一个有理数都可以用数轴上的一个点表示。"))
        + QStringLiteral("<enter/><img ImgWidth=\"260\" ImgHeight=\"70\">pic\\numberline.bmp</img><enter/>")
        + sampleTxt(QStringLiteral("如图，点A表示 -2，点B表示 1.5。数轴上右边的点表示的数总比左边的点表示的数大，所以 "
                                   "-2 &lt; 1.5。"))
        + QStringLiteral("</exercise><exercise id=\"2\" %1>").arg(heading)
        + sampleHeading(QStringLiteral("二、相反数与绝对值")) + QStringLiteral("<enter/>")
        + sampleTxt(
            QStringLiteral("只有符号不同的两个数叫做互为相反数，例如 3 和 -3。数轴上表示数 a 的点与原点的距离叫做 a "
                           "的绝对值，记作 |a|。"))
        + QStringLiteral("</exercise>");
    return package(fileId, title, 3, 1,
        {{fileId + QStringLiteral(".xml"), paperXml(fileId, title, 3, 1, children)},
            {QStringLiteral("pic\\numberline.bmp"), numberLinePicture()}});
}

// Plain courseware of the second format: key points under a centred heading.
QByteArray keyPointsPackage(const QString &fileId, const QString &title)
{
    QString children = QStringLiteral("<exercise ExciseIndex=\"1\" type=\"0\" level=\"-1\" difficulty=\"-1\" "
                                      "import=\"-1\"><HAlign>2</HAlign><txt StyleNo=\"2\" bold=\"1\" "
                                      "color=\"8388608\" size=\"14\" FontName=\"微软雅黑\">秦朝的统一</txt><enter/>"
                                      "<HAlign>0</HAlign>")
        + sampleTxt(
            QStringLiteral("公元前230年至公元前221年，秦王嬴政先后灭掉韩、赵、魏、楚、燕、齐六国，建立了我国历史上"
                           "第一个统一的多民族的封建国家。"));
    const char *points[] = {"知识要点：", "1. 统一文字：以小篆作为标准字体，后来又推行隶书。",
        "2. 统一货币：以圆形方孔钱作为全国统一的货币。", "3. 统一度量衡，修筑驰道，开凿灵渠。"};
    for (const char *point : points)
        children += QStringLiteral("<enter/>") + sampleTxt(QString::fromUtf8(point));
    children += QStringLiteral("</exercise>");
    return package(fileId, title, 4, 4, {{fileId + QStringLiteral(".xml"), paperXml(fileId, title, 4, 4, children)}});
}

// The homework's exercise: a first-format basic test of a choice and a fill-in question
// under their headings. Question ids count the headings too.
QByteArray exercisePackage(const QString &fileId, const QString &title)
{
    const QString heading
        = QStringLiteral("type=\"0\" level=\"-1\" difficulty=\"-1\" import=\"-1\" point=\"0\" zkg=\"\"");
    QString children = QStringLiteral("<exercise id=\"1\" %1>").arg(heading) + sampleTxt(QStringLiteral("一、选择题"))
        + QStringLiteral("<enter/></exercise>")
        + QStringLiteral("<exercise id=\"2\" type=\"1\" level=\"1\" difficulty=\"1\" import=\"2\" point=\"5\" "
                         "zkg=\"1\" gist=\"00301 绝对值\"><enter/>")
        + sampleTxt(QStringLiteral("数轴上表示 -2 的点与原点的距离是（　　）")) + QStringLiteral("<enter/>");
    const char *options[] = {"A. -2", "B. 2", "C. 0", "D. 1/2"};
    for (int k = 0; k < 4; ++k)
        children += QStringLiteral("<Choise Checked=\"%1\"/>").arg(k == 1 ? 1 : 0)
            + sampleTxt(QString::fromUtf8(options[k])) + QStringLiteral("<tab/>");
    children += QStringLiteral("<answer>") + sampleTxt(QStringLiteral("答案：B"))
        + QStringLiteral("</answer><analysis>") + sampleTxt(QStringLiteral("解析：-2 的绝对值是 2。"))
        + QStringLiteral("</analysis></exercise>") + QStringLiteral("<exercise id=\"3\" %1>").arg(heading)
        + sampleTxt(QStringLiteral("二、填空题")) + QStringLiteral("<enter/></exercise>")
        + QStringLiteral("<exercise id=\"4\" type=\"2\" level=\"1\" difficulty=\"2\" import=\"2\" point=\"5\" "
                         "zkg=\"1\" gist=\"00302 相反数,00301 绝对值\"><enter/>")
        + sampleTxt(QStringLiteral("3 的相反数是")) + QStringLiteral("<FillBlank width=\"60\">-3</FillBlank>")
        + sampleTxt(QStringLiteral("，-1.5 的绝对值是")) + QStringLiteral("<FillBlank width=\"60\">1.5_3/2</FillBlank>")
        + sampleTxt(QStringLiteral("。")) + QStringLiteral("<answer>") + sampleTxt(QStringLiteral("答案：-3；1.5"))
        + QStringLiteral("</answer></exercise>");
    return package(fileId, title, 3, 2, {{fileId + QStringLiteral(".xml"), paperXml(fileId, title, 3, 2, children)}});
}

// A small drawing of the sun and a solar panel for the sample choice question.
QByteArray sampleQuestionPicture()
{
    return QByteArray::fromBase64(
        "iVBORw0KGgoAAAANSUhEUgAAAMgAAABuEAIAAAC97xd5AAAJF0lEQVR42u2dQWgVRxiA15CmJATqoU3ioSJUqmgFX5tnPCnSYg8VJSUUqfHUW5"
        "v24kEppaKI6MGLhN560oIUsSilEKFIPWljjZAqUbSU9mASPCgEH2pJe5hX2MdkJ7NvZ2Zndr7vFDbv7dv3vzff/v+/s/"
        "NWzN9f+OPfmQQAwHs6CAEAICwAAIQFAAgLAABhAQAgLABAWAAAftJJCOyxWP/"
        "u7MtjmeeKyX2jz8aJEgAZFgAgLAAAhAUAgLAAAGEBACAsAACE5R0/"
        "fDX59OEm4gCAsAJg+Fi9Z9U0cQBAWACAsAAAymMFSyQDABkWAECswhI3Er82MHN78D0+NveRV9/"
        "IDYCwWgaM+Hvu9d+mptejLfeRT29hQgYgLK0Bk9ZWKOd8MbwXF6be+PLVcFWVZs/EvQtrtjN4wD3Br4clRNDRW3tw/"
        "FFZr57suHPk1N7M4Z0kSbI9mUiOJHsXkztnTy230ysbDh841zyfOH9fWqeB/"
        "49wNHnEEAKXBHCVUD+Tsrckno6YrCfDlhf88yHOAMELq6zh5IOk1DmOqfwLVQHCClJbpiTV//c7tU0tURV9N7Fd/rsseaEqQFheaEt/"
        "gBWRlCymvKTlJW+3LS+zkQRAWLlFk0NVOa8zFtdTcbXpP754HFAV+EbAM90vnvhn+vNVeQeY0Jy+"
        "qoSkylVVe7pss9wTORqqAjIsPzMy3zIpK5mX0SY9AMJCVfblhbYAYYWuqtAlhbYgHiq7WkOcqtJ6XzvuHDm1N6xbhQAqK6yYVZVXWwwAQFhlE7"
        "2qcsid1RcgKCrVw1JfyEdV6t4WUxmADMttGQgFikRiCAgr6jJw7n5j985bwWiLrhYgrHJzq3LLwP613ZcubyZXBTBF8D2srL4VHSutHDCjq0U/"
        "C8iwHOUCqIo8CxCWf9BzIbaAsDj/x4N6LQriDAiL8z8ARFgSZuQLfKicGABheV0MoioKcEBYwWDgpxyiB+mD/"
        "1TkV3MYbLbVz8wscYv4lf1zJ175tlkxn+k/9OQT8bfYnneLvF3++/bWG1evd2+8NrhtqCE/Rj5O9d7yHuHwsXrPqmmEhbAQVjB8cffHr5/"
        "+evutv75/vl//WRt/X/1R15m8z2qhd35g6nzLloW+2dqIy/cu3sXpdbuO9myhJAQIAFk6YhhnDW8dBai3q/cj/pv1+Kz/"
        "yvvUecVCwo05wxIJ+Z6JexfWbCe3IsNy+a0bPzn5dvdzfSUZE+"
        "XWG1evd7co5trgtqGGe02PHazfbHT5UB52uinZcqR8GQNDBGtx4l6SjKEVe7T3e9T2PvdyKUtVPpAuaUUchl/"
        "UZ5K7lIRWMgIgnpXSh8PcymeCFxYlIfG0Vwz6czxyeRhnTDr4ogAZltliMGvCQd7H+"
        "FMYyjFBWE3yNvYYYODbKTM9V6vIY8g9ZQw33d23TilhvOgsKD938RX3bQri8ip5HtinkJ4gava56Qa8eMxwkhwlw6KEqSShqEqQvpxf1pXBrI6"
        "VupAskrXpP7fcmVlMHAVYotgpdxKDuCbYcmVwoW+2NuJPIVlWYYiwAJr40FTWybN0si13hTPCUsZpw+"
        "ED5xhaTotrYm5IGYUUI91X6F4Z6ayzrMKQ5WVgua9Ib+"
        "3B8UfxFIP2sgwfCjqzeZn7wrCDwQPgWzHovpTTF1m5M7PoYQFkDkgfsphyReZbnhWmsDK6KhSGZgvqGFZoEGtdmVJVWaWfe0WmY+Xy/"
        "QYpLApDMIVv6z01jyrnPKxyu2MuYxhySUieZS23iuHKoJ93raYXRPZNTD7EM7AlkmVYNJlisD3efemb9Y/"
        "XtWySlyTOKoiuDW4bahRZQaH4HmzsP/"
        "ezxJLNIm4LfbO1kZ9ffDqz0uKaWeE33UvKs+buN3bvvEVuVRG0VaUu2Vzuwcb+cz8rHbecMYxUWGX1s/"
        "rXdl+6vLl6Ize6WVe98wNT59XL4y1xowxkZFu2C8PgS8JmYSh+7FP5S8UUiTq5VQzCSheD7a11ZWNFBHXWo9ZlkaMyltOlWu/"
        "2CsOKzMNqDjNuImlPVXHmVu11IJysiCAXaOpizYaq/JxNVqmJo+ohF/PVw2VUFc0v4oS7bJ7/sUrnqunZbQhr2Uir8qzYtLXM+40sJ/"
        "Vhras2cf4TqqbijLAMlIcxaEtHVfFMwbXdDLZeQPXOD0yd9+GnKMqNeWXvJYxZW6hKXeDYyK3cFJthXam0EZOK3/"
        "wcm7ZQVfEixX2zuUqvaHvNrChWa9DXVojy0jryiFWVtzBx35jXf0VTosn7Hou8rtkGfKVuzdG52qUzY0vGtzlc+"
        "mLVvwKYN5KhUGTWVclZYbpjtdA3Wxspcvzu52rZmJkVcIYl30WYdV+hnG01B6T2NTIfMq+8OWB7qmrRemS5lc9FXPEbX9Kqcn/"
        "8pj6LIDMsLTHpD9e2cq7imZdQT9Ye2lRkztLPbCR9QxQj4jwf2CQGOcMSGWJJTfci2Vk6/qfX7TrasyWiDMvGmV8M74vvv/nhn7/"
        "knZeUznrkDEiWTtaWrD3kkNTkvtFn4za6VEJqfi7Gol+SeJcxBUXxQtJUAz6YDEsnFzCbERTJvOx/"
        "g0w20d3H1k0Bkl5x3J8MSz9bkTOssc8++Gn9x2HN10+rauxg/"
        "Wajq8gP6wYgLB+GU8nySuV99q70VUlbYTXasxRmtunuj7aKNOA7g1eVkwv2zf1P1pLj40sUp2ZFtpSeRhPr0xGEhnRiLh4Tzx2I/hdc/"
        "meLpugM/cMua25Ry+umRGYEB3oqri2fi8HkZJK4/"
        "fkp60O3eZVwdTIUvGrFxZD2GvBeN93V53DO8ERepqy+FetAqDE1A74jrMEjJgGgKqeRT5eoQUVeHhhiS5HtWX/n3aLenjWk1f/"
        "VPxL1+9LfQ5H9t0dFVhwFkK8MBo88WTRjkRmRv/j5k2XqnCtvYdjJFx2qQfNi+cHk5sMuUaDJfaX0Fnnulfys9GOyZoqrXytr/"
        "7qvONRSZu4403/oSVdWESomDegcp/"
        "7xZO2n+"
        "P6Hj9V7Vuae3ECGZRF165rCFiB3m4IQlFvCEAcAhBVOCQMACAsAEBYAAMICAEBYAICwAAAQFgAAwgIAhAUA4AhuzQEAMiwAAIQFAAgLAABhAQA"
        "gLABAWAAAnvIf/3c7HrrJgtoAAAAASUVORK5CYII=");
}

// Question file i of the sample papers. Question 1 comes as a package with its picture.
QByteArray sampleQuestionFile(int i)
{
    QString q;
    if (i == 1) {
        q = QStringLiteral("<question type=\"1\" id=\"1\" level=\"1\" difficulty=\"1\" import=\"2\" zkg=\"1\" "
                           "gist=\"00101 能源\">")
            + sampleTxt(QStringLiteral("下列能源中，属于可再生能源的是（　　）")) + QStringLiteral("<enter/>")
            + QStringLiteral("<img ImgWidth=\"200\" ImgHeight=\"110\">pic\\sun.png</img><enter/>");
        const char *options[] = {"A. 煤炭", "B. 太阳能", "C. 石油", "D. 天然气"};
        for (int k = 0; k < 4; ++k)
            q += QStringLiteral("<Choise Checked=\"%1\"/>").arg(k == 1 ? 1 : 0)
                + sampleTxt(QString::fromUtf8(options[k])) + QStringLiteral("<tab/>");
        q += QStringLiteral("<answer>") + sampleTxt(QStringLiteral("答案：B")) + QStringLiteral("</answer>")
            + QStringLiteral("<analysis>") + sampleTxt(QStringLiteral("解析：太阳能取之不尽，属于可再生能源。"))
            + QStringLiteral("</analysis></question>");
    } else if (i == 2) {
        q = QStringLiteral("<question type=\"2\" id=\"1\" level=\"2\" difficulty=\"2\" import=\"1\" zkg=\"1\" "
                           "gist=\"00102 光合作用\">")
            + sampleTxt(QStringLiteral("植物进行光合作用的场所是"))
            + QStringLiteral("<FillBlank width=\"90\">叶绿体</FillBlank>")
            + sampleTxt(QStringLiteral("，产物是有机物和"))
            + QStringLiteral("<FillBlank width=\"90\">氧气_O2</FillBlank>") + sampleTxt(QStringLiteral("。"))
            + QStringLiteral("<hint ht=\"想一想叶片中的绿色结构\">提示</hint>") + QStringLiteral("<answer>")
            + sampleTxt(QStringLiteral("答案：叶绿体；氧气")) + QStringLiteral("</answer></question>");
    } else {
        q = QStringLiteral("<question type=\"5\" id=\"1\" level=\"3\" difficulty=\"3\" import=\"3\" "
                           "gist=\"00103 节约能源\">")
            + sampleTxt(QStringLiteral("请结合生活实际，简述两条节约能源的做法。")) + QStringLiteral("<analysis>")
            + sampleTxt(QStringLiteral("解析：言之有理即可。")) + QStringLiteral("</analysis></question>");
    }
    const QByteArray xml
        = (QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><paper>") + q + QStringLiteral("</paper>"))
              .toUtf8();
    if (i != 1)
        return xml;
    return package(QStringLiteral("q1"), QStringLiteral("q1"), 3, 2,
        {{QStringLiteral("q1.xml"), xml}, {QStringLiteral("pic\\sun.png"), sampleQuestionPicture()}});
}

void installSyncRoutes(PlatformServer &server, SoapService &soap)
{
    struct Sample {
        const char *fileId;
        const char *listedName; // "@" separates folders
        const char *path; // below the courseware root "/Courseware/"
        const char *title;
        QByteArray (*make)(const QString &fileId, const QString &title);
    };
    // Two courseware pages, one of each package generation, and a test the homework names
    // as its exercise (test columns stay out of the courseware list).
    static const Sample samples[] = {
        {"KJ-1001", "sample@2014@lesson1", "sample/2014/lesson1.csw", "示例课件一", lessonPackage},
        {"KJ-1002", "sample@reading.mer", "sample/reading.mer", "示例课件二", keyPointsPackage},
        {"KJ-1003", "sample@2014@exercise1", "sample/2014/exercise1.csw", "示例课件一练习", exercisePackage},
    };
    for (const Sample &s : samples)
        server.addFile(QStringLiteral("/Courseware/") + QLatin1String(s.path),
            s.make(QLatin1String(s.fileId), QString::fromUtf8(s.title)));
    // The update package is served but not listed: a client that fetched it would hand it to
    // the updater at its next start. A test lists "sample@Update.sky" in a reply of its own.
    server.addFile(QStringLiteral("/Courseware/sample/Update.sky"), QByteArray("PK\x05\x06", 4) + QByteArray(18, 0));
    // Question files of papers: a choice question with a picture (a question package), a
    // fill-in question and a written one (bare question documents), so a composed paper
    // shows the answer controls a student meets.
    for (int i = 1; i <= 3; ++i)
        server.addFile(QStringLiteral("/Question/sample/q%1.xml").arg(i), sampleQuestionFile(i));

    // Published with the rest of the sample material: a minute before the server started,
    // but never before today, so the client's badges count it on the day it arrives.
    // Whole seconds: dates travel as text to the second, and the lists compare them with
    // what the client stored.
    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime started(now.date(), QTime(now.time().hour(), now.time().minute(), now.time().second()));
    const QDateTime published = std::max(started.addSecs(-60), QDateTime(started.date(), QTime(0, 0)));
    soap.add(QStringLiteral("GetCourseWareList"), [published](const QString &) {
        const QString down = published.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        const QString created = published.addDays(-1).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        QString xml = QStringLiteral("<CourseWareList><Result>0</Result><Courseware>");
        for (const Sample &s : samples) {
            xml += QStringLiteral("<Item><FileId>%1</FileId><FileName>%2</FileName><Title>%3</Title>"
                                  "<FileSize>0</FileSize><DownDate>%4</DownDate><CreateDate>%5</CreateDate>"
                                  "<isReplaced>0</isReplaced><ReplaceDate></ReplaceDate></Item>")
                       .arg(QLatin1String(s.fileId), QLatin1String(s.listedName), QString::fromUtf8(s.title), down,
                           created);
        }
        return xml + QStringLiteral("</Courseware></CourseWareList>");
    });
}

} // namespace

std::shared_ptr<SoapService> installPlatformRoutes(PlatformServer &server)
{
    // A cheap "is it up" probe for scripts.
    server.setReply("GET", QStringLiteral("/ping"), Reply::text(QStringLiteral("pong")));

    // One SOAP service for every operation; each part of the platform registers its own.
    const std::shared_ptr<SoapService> soap = SoapService::install(server);
    installSignInRoutes(server, *soap);
    installSyncRoutes(server, *soap);
    installDownloadStepRoutes(server, *soap);
    installUploadRoutes(server);
    installWebPageRoutes(server);
    return soap;
}

} // namespace testplatform
