#pragma once

// Where the answer controls of a second-format page meet the question objects' values. The
// renderer appends each control it inserts to the list of the question it belongs to; before
// an attempt is collected the window reads the controls into the objects' `Answers`, and
// after a review it writes back what dispatching changed there.

#include "client/widgets/RichInsert.h"

#include <unordered_map>

class TTestBaseObj;
class TTestQuestionBase;

class TAnswerControls {
public:
    // The controls of one question object, in page order (a composite's sub-questions have
    // lists of their own).
    ControlList &of(const TTestQuestionBase &q);
    // Forgets every list: the objects they belonged to are gone with their attempt.
    void clear() { lists.clear(); }

    // Every question of the attempt, sub-questions included.
    void Read(TTestBaseObj &test) const;
    void Write(TTestBaseObj &test) const;
    void Read(TTestQuestionBase &q) const;
    void Write(TTestQuestionBase &q) const;

private:
    std::unordered_map<const TTestQuestionBase *, ControlList> lists;
};
