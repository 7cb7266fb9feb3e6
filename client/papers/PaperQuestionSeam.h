#pragma once

// The second-format question objects and attempt, as far as the paper window needs them.
// The window builds them only while its test switch is on; until the question classes are
// part of the build, that path is compiled out and rendering records no question objects.

#if __has_include("client/papers/TestQuestionBase.h") && __has_include("client/papers/TestBaseObj.h") && \
    __has_include("client/papers/QuestionObjects.h")
#define CORVELLO_QUESTION_OBJECTS 1
#else
#define CORVELLO_QUESTION_OBJECTS 0
#endif

class TTestQuestionBase;
class TTestBaseObj;
