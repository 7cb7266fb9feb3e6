#include "platform/winui/QtMessageBox.h"

#include <QApplication>
#include <QMessageBox>

namespace winui {

int QtMessageBox::show(const win::MessageBoxRequest &r)
{
    QMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(r.caption);
    box.setText(r.text);
    switch (r.icon) {
    case win::MbIcon::Information:
        box.setIcon(QMessageBox::Information);
        break;
    case win::MbIcon::Warning:
        box.setIcon(QMessageBox::Warning);
        break;
    case win::MbIcon::Error:
        box.setIcon(QMessageBox::Critical);
        break;
    case win::MbIcon::Question:
        box.setIcon(QMessageBox::Question);
        break;
    case win::MbIcon::None:
        break;
    }
    switch (r.buttons) {
    case win::MbButtons::Ok:
        box.setStandardButtons(QMessageBox::Ok);
        break;
    case win::MbButtons::OkCancel:
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        break;
    case win::MbButtons::YesNo:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        break;
    case win::MbButtons::YesNoCancel:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        break;
    }
    switch (box.exec()) {
    case QMessageBox::Cancel:
        return win::IdCancel;
    case QMessageBox::Yes:
        return win::IdYes;
    case QMessageBox::No:
        return win::IdNo;
    default:
        return win::IdOk;
    }
}

} // namespace winui
