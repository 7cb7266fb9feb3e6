#pragma once

// Making question objects by kind. qtMultiSelect and qtLine have no class: both give null.

#include "client/papermodel/TestQuestionBase.h"

#include <memory>

// Loads the object from its question element.
std::unique_ptr<TTestQuestionBase> CreateQuestionObject(TQuesType qtype, const pugi::xml_node &xNode);
// An empty object, for a composite's children.
std::unique_ptr<TTestQuestionBase> CreateNullQuestionObject(TQuesType qtype);
