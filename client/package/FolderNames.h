#pragma once

#include <QHash>
#include <QString>

// One folder's names, listed once and then kept up to date as files are placed in it, rather
// than listed again for every file. A name matches as base::programPath matches it: the exact
// name first, else the first name of the listing that differs from it only in case.
class FolderNames {
public:
    explicit FolderNames(const QString &path);

    // The full path of name in the folder; a name not there yet is taken as placed.
    QString place(const QString &name);

private:
    QString m_path;
    QHash<QString, QString> m_names; // case-folded name -> name on disk
};
