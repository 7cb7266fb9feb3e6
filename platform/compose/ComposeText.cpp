/*
 * Keeps one process-wide table from nonzero ids to texts behind a mutex. A ComposeText adds its
 * text under a fresh id for as long as it lives, and textOf looks an id up in that table.
 */
#include "platform/compose/ComposeText.h"

#include <QHash>
#include <QMutex>

namespace compose {
namespace {
QMutex g_mutex;
QHash<quint32, QString> g_texts;
quint32 g_next = 0;
} // namespace

ComposeText::ComposeText(const QString &text)
{
    // An empty text keeps id 0, which textOf answers with an empty string without a lookup.
    if (text.isEmpty())
        return;
    QMutexLocker lock(&g_mutex);
    // Skips 0, which stands for the empty text, and any id still held after the counter wraps.
    do {
        ++g_next;
    } while (g_next == 0 || g_texts.contains(g_next));
    m_id = g_next;
    g_texts.insert(m_id, text);
}

ComposeText::~ComposeText()
{
    if (m_id == 0)
        return;
    QMutexLocker lock(&g_mutex);
    g_texts.remove(m_id);
}

std::optional<QString> textOf(TextRef ref)
{
    if (ref.id == 0)
        return QString();
    QMutexLocker lock(&g_mutex);
    const auto it = g_texts.constFind(ref.id);
    if (it == g_texts.constEnd())
        return std::nullopt;
    return *it;
}

} // namespace compose
