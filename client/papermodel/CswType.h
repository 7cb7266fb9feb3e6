#pragma once

#include <QString>

// Package generation: ".csw" papers key their questions by `id` and are scored by the
// first-format engine; ".mer" papers key them by `ExciseIndex` and are scored by the
// question objects.
enum TCswType : quint8 {
    ctFirst = 0,
    ctSecond = 1,
};

// ".mer" (any case) gives ctSecond; everything else ctFirst.
TCswType CswTypeOfFileName(const QString &fileName);
