#pragma once

// The window kinds the factory makes, one per show kind. They share the base window's
// behaviour until their own commit and review rules are built.

#include "client/papers/PreviewBaseFrm.h"

class TFrmPreviewYaoDian : public TFrmPreviewBase {
    Q_OBJECT
public:
    using TFrmPreviewBase::TFrmPreviewBase;
};

class TFrmPreviewBasicTest : public TFrmPreviewBase {
    Q_OBJECT
public:
    using TFrmPreviewBase::TFrmPreviewBase;
};

class TFrmPreviewCompreTest : public TFrmPreviewBase {
    Q_OBJECT
public:
    using TFrmPreviewBase::TFrmPreviewBase;
};

class TFrmPreviewDZXYTest : public TFrmPreviewBase {
    Q_OBJECT
public:
    using TFrmPreviewBase::TFrmPreviewBase;
};

class TFrmPreviewAbilityTest : public TFrmPreviewBase {
    Q_OBJECT
public:
    using TFrmPreviewBase::TFrmPreviewBase;
};

class TFrmPreviewErrorTest : public TFrmPreviewBase {
    Q_OBJECT
public:
    using TFrmPreviewBase::TFrmPreviewBase;
};

class TFrmPreviewHistoryRecord : public TFrmPreviewBase {
    Q_OBJECT
public:
    using TFrmPreviewBase::TFrmPreviewBase;
};

class TFrmPreviewWeekError : public TFrmPreviewBase {
    Q_OBJECT
public:
    using TFrmPreviewBase::TFrmPreviewBase;
};
