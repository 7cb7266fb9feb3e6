/*
 * Wraps dlopen. RTLD_NOW resolves every symbol at load, so a missing dependency fails here rather
 * than at a first call. RTLD_LOCAL keeps the module's symbols to itself.
 */
#include "platform/win/Library.h"

#include <dlfcn.h>

namespace win {

Library::Library(const QString &path)
{
    m_handle = dlopen(path.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
    if (!m_handle) {
        const char *e = dlerror();
        m_error = e ? QString::fromLocal8Bit(e) : QString();
    }
}

Library::~Library()
{
    if (m_handle)
        dlclose(m_handle);
}

void *Library::resolve(const char *symbol) const
{
    return m_handle ? dlsym(m_handle, symbol) : nullptr;
}

} // namespace win
