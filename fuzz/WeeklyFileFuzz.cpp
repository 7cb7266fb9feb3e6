// The weekly wrong-question collection loader on any collection document, stored the way
// the collection is (compressed XML under "week\") and shown in the weekly window kind on
// Qt's offscreen platform. Invariants: showing it never crashes; it writes nothing but its
// window's own folder and leaves the collection file as it was.

#include "client/data/CompressedXml.h"
#include "client/data/Global.h"
#include "client/papers/Factory.h"
#include "client/papers/PreviewBaseFrm.h"
#include "fuzz/support/FuzzSupport.h"
#include "platform/base/ProgramDir.h"
#include "platform/richcontrols/MediaPlayer.h"
#include "platform/winui/Fonts.h"

#include <QApplication>
#include <QDir>
#include <QFile>

#include <zlib.h>

// As in the page target: the application and Qt's font caches live to the end.
extern "C" const char *__asan_default_options()
{
    return "detect_leaks=0";
}

namespace {

// The container as the collection writer makes it: the length, then one zlib stream.
QByteArray container(const QByteArray &xml)
{
    uLongf packed = compressBound(uLong(xml.size()));
    QByteArray out(4 + qsizetype(packed), Qt::Uninitialized);
    const quint32 n = quint32(xml.size());
    for (int i = 0; i < 4; ++i)
        out[i] = char((n >> (8 * i)) & 0xFF);
    compress2(reinterpret_cast<Bytef *>(out.data() + 4), &packed, reinterpret_cast<const Bytef *>(xml.constData()),
        uLong(xml.size()), Z_DEFAULT_COMPRESSION);
    out.resize(4 + qsizetype(packed));
    return out;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int qtArgc = 1;
    static char *qtArgv[] = {(*argv)[0], nullptr};
    new QApplication(qtArgc, qtArgv);
    fuzz::initProcess();
    if (!fuzz::installDatabase())
        fuzz::fail(__FILE__, __LINE__, QStringLiteral("the delivered database is missing"));
    winui::installFontSubstitutes();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray stored = container(fuzz::bytesOf(data, size));
    const QString program = base::programDir();
    const QString file = program + QStringLiteral("/week/2026-49.xml");
    QDir().mkpath(program + QStringLiteral("/week"));
    {
        QFile f(file);
        FUZZ_CHECK(f.open(QIODevice::WriteOnly | QIODevice::Truncate), file);
        f.write(stored);
    }
    resetGlobals();

    QPointer<TFrmPreviewBase> w = TFactory::CreateTestForm(cstWeekErr, QString(), nullptr);
    w->ct = ctSecond;
    w->setMediaPlayer(std::make_unique<rc::FakeMediaPlayer>());
    w->show();
    w->ShowErrorListFile(file);
    QCoreApplication::processEvents();

    const QString folder = w->previewFolder();
    for (const QString &p : fuzz::treeOf(program)) {
        if (p.startsWith(QLatin1String("Data")) || p == QLatin1String("PreviewTemp") || p == QLatin1String("week")
            || p == QLatin1String("week/2026-49.xml"))
            continue;
        const QString full = QDir::cleanPath(program + '/' + p);
        const bool inside = full == folder || full.startsWith(folder + '/') || folder.startsWith(full + '/');
        FUZZ_CHECK(inside && !p.endsWith('@'), QStringLiteral("written outside the window's folder: ") + p);
    }
    QFile f(file);
    FUZZ_CHECK(f.open(QIODevice::ReadOnly) && f.readAll() == stored, QStringLiteral("the collection file was changed"));

    delete w.data();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    QDir(program + QStringLiteral("/PreviewTemp")).removeRecursively();
    return 0;
}
