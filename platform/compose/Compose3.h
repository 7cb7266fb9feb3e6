#pragma once

#include "platform/compose/ComposeText.h"
#include "platform/compose/CswFileInfo.h"

#include <QString>
#include <QVector>
#include <cstddef>

// Our own paper composer in place of the outside library: the same inputs and result.
//
// What it reads. Each question's `LocalFileName` names the question file the platform
// served for it (relative to the program folder, "\" separators). A question file is a
// package of the courseware format: its ".xml" entry is a paper XML document whose root
// children are that question (its question element, optionally preceded by section
// headings) and its other entries are the pictures, sounds and movies its `img`, `sound`
// and `flash` elements name. A question file that is a bare XML document of the same shape
// is taken as a question without resources.
//
// What it writes. One package at the output file: the header from the record; the body named
// by `other.companyFlag2` (else the title) holding the paper XML as the entry
// `FileID` + ".xml" and the questions' resources. The paper XML's root "paper" carries
// `grade`, `subject`, `category`, `Colume`, `CourceID` and `Title` from the record; its
// children are the question files' root children in the order of `Epeq_Serial`, each `id`
// renumbered to its 1-based position among them (headings count, as the first format
// requires); a file holding a single question gives it `point` = `Epeq_Point`, and `zkg`
// from `EQ_Zkg` where the question has none. Resource names are flattened to plain file
// names (the weekly wrong-question collection renames only those); two questions using one
// name for different files keep apart by a prefix of the question code, and the references
// follow. Header texts longer than a package text allows are cut to 255 code units.

// Content part of the record. The client passes it zero-filled; a set `companyFlag2` names
// the body, `fileNum` and `files` (the library's own list of extra entries) are not read.
struct StruCsw2 {
    quint8 companyFlag2_size = 0;
    quint8 align0[3] = {};
    compose::TextRef companyFlag2;
    quint8 fileNum = 0;
    quint8 align1[3] = {};
    quint32 files = 0;
};

// The record passed by value: 72 bytes, every field on a 4-byte boundary. The `_size` bytes
// hold the width of the text slot that follows (4) and are not read.
struct StruCsw {
    quint8 companyFlag1_size = 0;
    quint8 align0[3] = {};
    compose::TextRef companyFlag1;
    quint8 createTime_size = 0;
    quint8 align1[3] = {};
    compose::TextRef createTime;
    quint8 createman_size = 0;
    quint8 align2[3] = {};
    compose::TextRef createman;
    quint8 CoureID_size = 0;
    quint8 align3[3] = {};
    compose::TextRef CoureID;
    quint8 Title_size = 0;
    quint8 align4[3] = {};
    compose::TextRef Title;
    quint8 grade = 0;
    quint8 subject = 0;
    quint8 version = 0;
    quint8 column = 0;
    quint8 FileID_size = 0;
    quint8 align5[3] = {};
    compose::TextRef FileID;
    quint8 questionNum = 0;
    quint8 align6[3] = {};
    StruCsw2 other;
};

static_assert(sizeof(StruCsw2) == 16);
static_assert(
    offsetof(StruCsw2, companyFlag2) == 4 && offsetof(StruCsw2, fileNum) == 8 && offsetof(StruCsw2, files) == 12);
static_assert(sizeof(StruCsw) == 72);
static_assert(offsetof(StruCsw, companyFlag1_size) == 0 && offsetof(StruCsw, companyFlag1) == 4);
static_assert(offsetof(StruCsw, createTime_size) == 8 && offsetof(StruCsw, createTime) == 12);
static_assert(offsetof(StruCsw, createman_size) == 16 && offsetof(StruCsw, createman) == 20);
static_assert(offsetof(StruCsw, CoureID_size) == 24 && offsetof(StruCsw, CoureID) == 28);
static_assert(offsetof(StruCsw, Title_size) == 32 && offsetof(StruCsw, Title) == 36);
static_assert(offsetof(StruCsw, grade) == 40 && offsetof(StruCsw, subject) == 41);
static_assert(offsetof(StruCsw, version) == 42 && offsetof(StruCsw, column) == 43);
static_assert(offsetof(StruCsw, FileID_size) == 44 && offsetof(StruCsw, FileID) == 48);
static_assert(offsetof(StruCsw, questionNum) == 52 && offsetof(StruCsw, other) == 56);

// One question of a paper. A C++ array carries its own length, so the library's
// length-before-the-first-element convention has no counterpart here.
struct TQuesInfo {
    qint32 EQ_Code = 0;
    qint32 Epeq_Serial = 0;
    qint32 Epeq_Point = 0;
    QString EQ_FtpPath;
    QString EQ_FtpFileName;
    qint32 EQ_Zkg = 0; // 2: a subjective question
    QString LocalFileName;
};
using TAQuesInfo = QVector<TQuesInfo>;

// Composes the question files into one paper package at outFile; true when it was written.
// outFolder is created when missing. Relative paths are taken below the program folder.
// A failure leaves no file at outFile (an older one stays as it was).
bool Compose3(StruCsw csw, const TAQuesInfo &ques, const QString &outFolder, const QString &outFile);

namespace compose {
// The same with the reason of a failure.
PackageResult composePaper(
    const StruCsw &csw, const TAQuesInfo &ques, const QString &outFolder, const QString &outFile);
} // namespace compose
