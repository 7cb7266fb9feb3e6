#pragma once

#include "client/core/CommonService.h"

// The remote data service: the platform's services on top of the local one.
class TRemoteCommon : public TCommon, public virtual IRemoteCommon {
public:
    TRemoteCommon() = default;
};
