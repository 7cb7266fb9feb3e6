#include "client/shell/MainForm.h"

#include "client/core/Global.h"

#include <QCoreApplication>

TfrmMain *frmMain = nullptr;

TfrmMain::TfrmMain(QWidget *parent) : QWidget(parent)
{
    frmMain = this;
    setWindowTitle(QCoreApplication::applicationName());
    m_handle = win::registerHandle(this);
    g_MainHandle = m_handle;
}

TfrmMain::~TfrmMain()
{
    if (g_MainHandle == m_handle)
        g_MainHandle = 0;
    if (frmMain == this)
        frmMain = nullptr;
}
