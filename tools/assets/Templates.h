#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace zarn::assets {

struct TemplateFile
{
    QString name;
    QByteArray bytes;
};

// The six new-user templates: the default console title (enciphered under a
// fixed key, so every build writes the same bytes), all settings on, and
// one placeholder record per record file.
QList<TemplateFile> templateFiles();

} // namespace zarn::assets
