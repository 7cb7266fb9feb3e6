#pragma once

// The window kinds the factory makes, one per show kind. Plain courseware behaves as the
// base window; the others have units of their own.

#include "client/papers/PreviewAbilityTestFrm.h"
#include "client/papers/PreviewBasicTestFrm.h"
#include "client/papers/PreviewCompreTestFrm.h"
#include "client/papers/PreviewDZXYTestFrm.h"
#include "client/papers/PreviewErrorTestFrm.h"
#include "client/papers/PreviewHistoryRecordFrm.h"
#include "client/papers/PreviewWeekErrorFrm.h"

class TFrmPreviewYaoDian : public TFrmPreviewBase {
    Q_OBJECT
public:
    using TFrmPreviewBase::TFrmPreviewBase;
};
