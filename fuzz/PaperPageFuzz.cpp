// The paper window's page renderer on any paper XML, in a package with the media the
// sample papers name, in both package generations, on Qt's offscreen platform. Invariants:
// building the page never crashes whatever the paper holds; the package is unpacked into
// the window's own folder and nowhere else; nothing is left behind once the window is gone.

#include "client/data/Global.h"
#include "client/papers/Factory.h"
#include "client/papers/PreviewBaseFrm.h"
#include "fuzz/support/FuzzSupport.h"
#include "platform/base/ProgramDir.h"
#include "platform/compose/PackageWriter.h"
#include "platform/richcontrols/MediaPlayer.h"
#include "platform/winui/Fonts.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QImage>

#include <memory>

namespace {

QByteArray g_picture;

QByteArray package(const QByteArray &xml)
{
    QByteArray bytes;
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    compose::PackageWriter w(out);
    TCswFileInfo info;
    info.cTitle = QStringLiteral("t");
    info.cGrade = 9;
    info.cSubject = 3;
    info.cColume = 5;
    info.cFileId = QStringLiteral("F1");
    w.writeHeader(info);
    w.beginBody(QStringLiteral("paper"), 4);
    w.addEntry(QStringLiteral("paper.xml"), xml);
    w.addEntry(QStringLiteral("Pic.PNG"), g_picture);
    w.addEntry(QStringLiteral("a.mp3"), QByteArrayLiteral("ID3"));
    w.addEntry(QStringLiteral("movie\\m.swf"), QByteArrayLiteral("FWS"));
    w.finish();
    return bytes;
}

} // namespace

// The application object and Qt's font caches live to the process's end, so a leak check at
// exit reports them; the pages themselves are built and freed once per input.
extern "C" const char *__asan_default_options()
{
    return "detect_leaks=0";
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int qtArgc = 1;
    static char *qtArgv[] = {(*argv)[0], nullptr};
    Q_UNUSED(argc);
    // Kept to the end: deleting it from an exit handler would run after the page layer's
    // own statics are gone.
    new QApplication(qtArgc, qtArgv);
    fuzz::initProcess();
    if (!fuzz::installDatabase())
        fuzz::fail(__FILE__, __LINE__, QStringLiteral("the delivered database is missing"));
    winui::installFontSubstitutes();
    QImage pic(12, 9, QImage::Format_RGB32);
    pic.fill(Qt::green);
    QBuffer b(&g_picture);
    b.open(QIODevice::WriteOnly);
    pic.save(&b, "PNG");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray xml = fuzz::bytesOf(data, size);
    const TCswType ct = size % 2 ? ctSecond : ctFirst;
    resetGlobals();
    g_CurColumn = 5;

    QPointer<TFrmPreviewBase> w = TFactory::CreateTestForm(cstYaoDian, QString(), nullptr);
    w->ct = ct;
    w->CswMemery = std::make_unique<QByteArray>(package(xml));
    w->setMediaPlayer(std::make_unique<rc::FakeMediaPlayer>());
    w->show();
    QCoreApplication::processEvents();

    const QString folder = w->previewFolder();
    const QString program = base::programDir();
    for (const QString &p : fuzz::treeOf(program)) {
        if (p.startsWith(QLatin1String("Data")) || p == QLatin1String("PreviewTemp"))
            continue;
        const QString full = QDir::cleanPath(program + '/' + p);
        const bool inside = full == folder || full.startsWith(folder + '/') || folder.startsWith(full + '/');
        FUZZ_CHECK(inside, QStringLiteral("written outside the window's folder: ") + p);
        FUZZ_CHECK(!p.endsWith('@'), QStringLiteral("a link was made: ") + p);
    }
    const QStringList rootEntries
        = QDir(fuzz::root()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    FUZZ_CHECK(
        rootEntries == QStringList {QStringLiteral("program")}, QStringLiteral("written beside the program folder"));

    delete w.data();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    QDir(program + QStringLiteral("/PreviewTemp")).removeRecursively();
    return 0;
}
