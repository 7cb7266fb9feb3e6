#pragma once

#include "client/data/Global.h"

#include <QWidget>

#include <functional>

class ClickLabel;
class QLabel;

// The header of the material list: names the kind shown and offers the other two kinds and
// the way back.
class TfraHomeworkHead : public QWidget {
    Q_OBJECT
public:
    TfraHomeworkHead(QWidget *owner, TSynType kind);

    TSynType TaskType() const { return FTaskType; }
    void setTaskType(TSynType kind) { FTaskType = kind; }

    // Pictures and buttons for the kind.
    void ShowSelf();

    void imgMyKejianClick();
    void imgMyPaperClick();
    void imgMyHomeworkClick();
    void imgReturnClick();

    QLabel *imgLeft;
    QLabel *imgCenter;
    QLabel *imgRight;
    QLabel *imgName;
    ClickLabel *imgMyKejian;
    ClickLabel *imgMyPaper;
    ClickLabel *imgMyHomework;
    ClickLabel *imgReturn;

    std::function<void()> FOnReturn;
    std::function<void()> FOnMyPaper;
    std::function<void()> FOnMyKejian;
    std::function<void()> FOnMyHomework;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeButtons();
    void hover(ClickLabel *button, const char *picture);

    TSynType FTaskType;
};
