#include "platform/flash/FlashClass.h"
#include "platform/win/Registry.h"

#include <QString>
#include <dlfcn.h>

namespace {
constexpr long S_OK = 0;
constexpr long SELFREG_E_CLASS = 0x80040201L;

QString ownPath()
{
    Dl_info info {};
    if (dladdr(reinterpret_cast<void *>(&ownPath), &info) == 0 || !info.dli_fname)
        return {};
    return QString::fromLocal8Bit(info.dli_fname);
}
} // namespace

extern "C" __attribute__((visibility("default"))) long DllRegisterServer()
{
    const QString path = ownPath();
    if (path.isEmpty())
        return SELFREG_E_CLASS;
    return win::Registry::writeValue(QStringLiteral(CORVELLO_FLASH_CLSID_KEY), QString(), path) ? S_OK
                                                                                                : SELFREG_E_CLASS;
}

extern "C" __attribute__((visibility("default"))) long DllUnregisterServer()
{
    win::Registry::deleteKey(QStringLiteral(CORVELLO_FLASH_CLSID_KEY));
    return S_OK;
}
