/*
 * Provides helpers and a gtest fixture for the paper window tests. The helpers read files from the
 * test data folder, encode a solid-colour PNG in memory, and build a package with PackageWriter: a
 * fixed header, the paper XML as its first entry, then any extra entries. The fixture installs
 * font substitutes and resets globals before each test. `open()` tracks a window, sets the current
 * column global, gives the window its package and a fake media player, and shows it. TearDown
 * deletes the tracked windows still alive, flushes deferred deletes, and resets the globals again.
 */
#pragma once

// Shared set-up of the paper window tests: a temporary program folder, recorded message
// boxes, packages built in memory, and windows that are always cleaned up.

#include "client/data/Global.h"
#include "client/papers/Factory.h"
#include "client/papers/PreviewBaseFrm.h"
#include "platform/compose/PackageWriter.h"
#include "platform/richcontrols/MediaPlayer.h"
#include "platform/winui/Fonts.h"
#include "tests/support/FakeMessageBox.h"
#include "tests/support/TempProgramDir.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QPointer>
#include <gtest/gtest.h>

#include <vector>

namespace paper_test {

inline QString dataPath(const QString &name)
{
    return QStringLiteral(CORVELLO_SOURCE_DIR "/tests/papers/data/") + name;
}

inline QByteArray readData(const QString &name)
{
    QFile f(dataPath(name));
    // If the file cannot be opened, this returns an empty array, so a missing data file shows up
    // as empty content rather than an error here.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline QByteArray pngBytes(int w, int h, const QColor &color)
{
    QImage pic(w, h, QImage::Format_RGB32);
    pic.fill(color);
    QByteArray bytes;
    QBuffer b(&bytes);
    b.open(QIODevice::WriteOnly);
    pic.save(&b, "PNG");
    return bytes;
}

struct Entry {
    QString name;
    QByteArray content;
};

// A package of the given file id and column holding the paper XML and the entries.
inline QByteArray makePackage(
    const QString &fileId, int column, const QByteArray &xml, const std::vector<Entry> &extra = {})
{
    QByteArray bytes;
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    compose::PackageWriter w(out);
    TCswFileInfo info;
    info.cTitle = QStringLiteral("t");
    info.cGrade = 9;
    info.cSubject = 3;
    info.cColume = quint8(column);
    info.cFileId = fileId;
    // EXPECT is used instead of ASSERT because gtest's ASSERT macros need a void function; a
    // failed step is recorded and the bytes are still returned.
    EXPECT_TRUE(w.writeHeader(info).ok());
    // The declared count is the extra entries plus one for paper.xml, matching the addEntry calls
    // below; for example, sampleMedia's three entries give 4.
    EXPECT_TRUE(w.beginBody(QStringLiteral("paper"), int(extra.size()) + 1).ok());
    EXPECT_TRUE(w.addEntry(QStringLiteral("paper.xml"), xml).ok());
    for (const Entry &e : extra)
        EXPECT_TRUE(w.addEntry(e.name, e.content).ok());
    EXPECT_TRUE(w.finish().ok());
    return bytes;
}

// The media files every sample paper names.
inline std::vector<Entry> sampleMedia()
{
    return {{QStringLiteral("Pic.PNG"), pngBytes(12, 9, Qt::green)}, {QStringLiteral("a.mp3"), QByteArray("ID3")},
        {QStringLiteral("movie\\m.swf"), QByteArray("FWS")}};
}

class PaperWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        winui::installFontSubstitutes();
        resetGlobals();
    }
    void TearDown() override
    {
        // A QPointer becomes null once its window is deleted, for example by closing, so deleting
        // data() on a window that is already gone deletes null and does nothing.
        for (const QPointer<TFrmPreviewBase> &w : windows)
            delete w.data();
        // Windows closed with deleteLater are destroyed here, before the globals they may read are
        // reset.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        resetGlobals();
    }

    // A window of the kind holding the package, shown as the opener would show it.
    template <class W = TFrmPreviewBase> W *open(W *w, const QByteArray &package, TCswType ct, int column)
    {
        track(w);
        g_CurColumn = quint8(column);
        w->ct = ct;
        // An empty package leaves CswMemery unset, so the window opens without a package.
        if (!package.isEmpty())
            w->CswMemery = std::make_unique<QByteArray>(package);
        auto player = std::make_unique<rc::FakeMediaPlayer>();
        // The window owns the player; fakePlayer refers to the most recently opened window's
        // player and is only valid while that window lives.
        fakePlayer = player.get();
        w->setMediaPlayer(std::move(player));
        w->show();
        return w;
    }
    TFrmPreviewBase *openKind(TCswShowType kind, const QByteArray &package, TCswType ct, int column)
    {
        return open(TFactory::CreateTestForm(kind, QString(), nullptr), package, ct, column);
    }
    void track(TFrmPreviewBase *w) { windows.push_back(w); }
    static void flushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    testing_support::TempProgramDir dir;
    testing_support::FakeMessageBox boxes;
    std::vector<QPointer<TFrmPreviewBase>> windows;
    rc::FakeMediaPlayer *fakePlayer = nullptr;
};

} // namespace paper_test
