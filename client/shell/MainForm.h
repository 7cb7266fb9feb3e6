#pragma once

#include "platform/win/Messages.h"

#include <QWidget>

// The main window.
class TfrmMain : public QWidget {
    Q_OBJECT
public:
    explicit TfrmMain(QWidget *parent = nullptr);
    ~TfrmMain() override;

    win::Handle handle() const { return m_handle; }

private:
    win::Handle m_handle = 0;
};

extern TfrmMain *frmMain;
